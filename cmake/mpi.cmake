# The MPI layer: the library graeffe_mpi (graeffe::mpi: find_roots over a
# communicator, include/graeffe/mpi.h), the program graeffe-roots-mpi, their
# tests under mpirun (tests/mpi) and their installation (the CMake component
# mpi, graeffe-mpi.pc). Built when an MPI is found (GRAEFFE_MPI, on by
# default); only MPI's C interface is used.
option(GRAEFFE_MPI "Build the MPI library and program when an MPI is found" ON)
if(NOT GRAEFFE_MPI)
  return()
endif()
set(MPI_CXX_SKIP_MPICXX ON)
find_package(MPI COMPONENTS CXX)
if(NOT MPI_CXX_FOUND)
  message(STATUS "MPI not found: graeffe_mpi and graeffe-roots-mpi are not built")
  return()
endif()

file(GLOB GRAEFFE_MPI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/mpi/*.cpp)
add_library(graeffe_mpi STATIC ${GRAEFFE_MPI_SOURCES})
add_library(graeffe::mpi ALIAS graeffe_mpi)
set_target_properties(graeffe_mpi PROPERTIES EXPORT_NAME mpi)
target_link_libraries(graeffe_mpi PUBLIC graeffe_parallel MPI::MPI_CXX)
# The library's private headers (src/internal: the eight-lane kernels'
# registers and products among them).
target_include_directories(graeffe_mpi PRIVATE ${PROJECT_SOURCE_DIR}/src)


# The program; its parallel reader and writer beside it, for its tests too.
add_library(graeffe_roots_mpi_io STATIC ${PROJECT_SOURCE_DIR}/apps/graeffe_roots_mpi_io.cpp)
target_include_directories(graeffe_roots_mpi_io PUBLIC ${PROJECT_SOURCE_DIR}/apps ${PROJECT_SOURCE_DIR}/src/mpi)
target_link_libraries(graeffe_roots_mpi_io PUBLIC graeffe_mpi)
add_executable(graeffe-roots-mpi ${PROJECT_SOURCE_DIR}/apps/graeffe_roots_mpi.cpp)
target_link_libraries(graeffe-roots-mpi PRIVATE graeffe_roots_mpi_io)

# The timing of the four-step transform across the ranks (bench/RESULTS.md).
if(GRAEFFE_BENCH)
  add_executable(four_step_mpi ${PROJECT_SOURCE_DIR}/bench/drivers/four_step_mpi.cpp)
  target_include_directories(four_step_mpi PRIVATE ${PROJECT_SOURCE_DIR}/src/mpi ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(four_step_mpi PRIVATE graeffe_mpi)
  # The distributed rounds against the gathered search (bench/RESULTS.md).
  add_executable(rounds_mpi ${PROJECT_SOURCE_DIR}/bench/drivers/rounds_mpi.cpp)
  target_include_directories(rounds_mpi PRIVATE ${PROJECT_SOURCE_DIR}/src/mpi ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(rounds_mpi PRIVATE graeffe_mpi)
  # The distributed transforms, product, shift and coset values against the
  # engine's transform (bench/RESULTS.md).
  add_executable(mpi_transforms ${PROJECT_SOURCE_DIR}/bench/mpi_transforms.cpp)
  target_include_directories(mpi_transforms PRIVATE ${PROJECT_SOURCE_DIR}/src/mpi ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mpi_transforms PRIVATE graeffe_mpi)
endif()

if(GRAEFFE_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/mpi ${PROJECT_BINARY_DIR}/tests/mpi)
endif()

include(GNUInstallDirs)
set(GRAEFFE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/graeffe)
install(TARGETS graeffe_mpi EXPORT graeffeMpiTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS graeffe-roots-mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT graeffeMpiTargets NAMESPACE graeffe:: DESTINATION ${GRAEFFE_CMAKE_DIR})
file(RELATIVE_PATH GRAEFFE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/graeffe-mpi.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/graeffe-mpi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/graeffe-mpi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
