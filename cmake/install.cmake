# Installation and packaging: the headers, the serial library graeffe and the
# parallel one graeffe_parallel, the programs, a CMake package
#   find_package(graeffe) -> graeffe::graeffe (serial), graeffe::parallel
#                            (links oneTBB, found through find_dependency)
# and one pkg-config file per library, graeffe.pc and graeffe-parallel.pc, so
# that a serial consumer gets neither oneTBB's flags nor its libraries.
include(CMakePackageConfigHelpers)

set(GRAEFFE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/graeffe)

# include/graeffe/ is exactly the installed headers: the user-facing ones and
# the classic layer in classic/ (the private ones are in src/internal/).
install(DIRECTORY include/graeffe DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/graeffe/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/graeffe)
install(TARGETS graeffe graeffe_parallel EXPORT graeffeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS roots_serial roots_parallel graeffe-roots
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT graeffeTargets NAMESPACE graeffe:: DESTINATION ${GRAEFFE_CMAKE_DIR})
configure_package_config_file(cmake/graeffeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/graeffeConfig.cmake INSTALL_DESTINATION ${GRAEFFE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/graeffeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/graeffeConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/graeffeConfigVersion.cmake
        DESTINATION ${GRAEFFE_CMAKE_DIR})

# The .pc files find the prefix from their own place (pkg-config's pcfiledir),
# so they hold for any `cmake --install --prefix` and for a moved tree.
file(RELATIVE_PATH GRAEFFE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc graeffe graeffe-parallel)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The installed tree used from outside (tests/install): not in the sanitizer
# build, whose libraries need the sanitizer runtime at every link.
if(GRAEFFE_TESTS AND NOT GRAEFFE_SANITIZE)
  set(GRAEFFE_INSTALL_TEST_PYTHON "")
  if(TARGET graeffe_python)
    set(GRAEFFE_INSTALL_TEST_PYTHON ${Python3_EXECUTABLE})
  endif()
  add_test(NAME install.consumer_Large
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_CXX_COMPILER} ${GRAEFFE_INSTALL_TEST_PYTHON})
endif()
