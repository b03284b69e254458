// Runs a fuzz target without libFuzzer: every file of the corpus folders given
// on the command line, then a fixed number of inputs made by a seeded
// generator (mutations of the corpus files and plain random bytes). The run is
// deterministic and bounded, so it can stand in the ordinary test suite.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path root(argv[i]);
    if (!std::filesystem::exists(root)) continue;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  }
  for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());

  const char* rounds_env = std::getenv("W95_FUZZ_ROUNDS");
  int rounds = rounds_env ? std::atoi(rounds_env) : 3000;
  std::mt19937 rng(12345);
  for (int r = 0; r < rounds; ++r) {
    std::vector<uint8_t> in;
    if (!corpus.empty() && r % 4 != 3) {
      in = corpus[rng() % corpus.size()];
      int flips = 1 + rng() % 8;
      for (int k = 0; k < flips && !in.empty(); ++k) {
        size_t at = rng() % in.size();
        switch (rng() % 4) {
          case 0: in[at] = static_cast<uint8_t>(rng()); break;
          case 1: in.erase(in.begin() + at); break;
          case 2: in.insert(in.begin() + at, static_cast<uint8_t>(rng())); break;
          default: in.resize(at); break;
        }
      }
    } else {
      in.resize(rng() % 4096);
      for (auto& b : in) b = static_cast<uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("%zu corpus inputs and %d generated inputs ran\n", corpus.size(), rounds);
  return 0;
}
