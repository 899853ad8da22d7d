// The fuzz target of the cgroup CPU quota reader: any text for
// /proc/self/cgroup and for the quota files it then asks for.
//
// Layout of an input: pieces separated by NUL bytes; the first is
// /proc/self/cgroup, and each further path the reader asks for gets the next
// piece in turn (cycling; none when there is only the first). The quota must
// be a count of processors >= 0, the same on a second reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graeffe/classic/parallel.h"
#include "internal/runtime.h"

namespace {

std::vector<std::string> pieces_of(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  return pieces;
}

int quota_of(const std::vector<std::string> &pieces) {
  std::map<std::string, std::size_t> given;  // path → its piece
  const graeffe::runtime_detail::ReadFile read = [&](const std::string &path) -> std::optional<std::string> {
    if (path == "/proc/self/cgroup") {
      return pieces[0];
    }
    if (pieces.size() < 2) {
      return std::nullopt;
    }
    const auto [at, added] = given.emplace(path, 1 + given.size() % (pieces.size() - 1));
    return pieces[at->second];
  };
  return graeffe::runtime_detail::cgroup_cpu_limit(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::string> pieces = pieces_of(data, size);
  const int quota = quota_of(pieces);
  if (quota < 0 || quota != quota_of(pieces)) {
    std::abort();
  }
  return 0;
}
