// The main of a fuzz target outside the fuzz build: it gives the target each
// input it is named once, as libFuzzer would when replaying a corpus, so the
// ordinary build compiles every target and the suite runs its seeds and the
// inputs that once broke it. A broken invariant aborts and fails the test;
// the last "replay:" line names the input that did it.
//
// usage: NAME_fuzz SEEDS [MORE...]
//   SEEDS  a folder (its files, in name order) or a file; it must hold at
//          least one input, so a target never passes by replaying nothing
//   MORE   further folders or files, skipped when absent (the target's
//          folder of regressions has no reason to exist before its first
//          finding)
// Files whose names begin with '.' are not inputs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set up something once per process.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The inputs |path| names: itself, or the files of the folder it is.
std::vector<fs::path> InputsOf(const fs::path& path) {
  std::vector<fs::path> inputs;
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    if (fs::is_regular_file(path, error)) inputs.push_back(path);
    return inputs;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEEDS [MORE...]\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs = InputsOf(argv[1]);
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no input in %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::vector<fs::path> more = InputsOf(argv[i]);
    inputs.insert(inputs.end(), more.begin(), more.end());
  }

  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::string bytes;
  for (const fs::path& input : inputs) {
    if (!ReadWhole(input, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
      return 1;
    }
    std::fprintf(stderr, "replay: %s\n", input.c_str());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
