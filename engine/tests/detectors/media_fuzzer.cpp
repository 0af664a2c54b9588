// libFuzzer target: the input, padded with zeros to whole sectors, is a
// device that every media detector scans. Built with -DZEL_LIBFUZZER=ON and
// clang; seed its corpus with the files of make-samples.sh.
#include "samples.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string device(reinterpret_cast<const char *>(data), size);
    device.resize((size / 512 + 1) * 512, '\0');
    qzr::test::scanBytes(device, qzr::test::mediaDetectors());
    return 0;
}
