// The launcher's reading of the unpacker's report, on any bytes in pieces of
// any size: the records are the same however the bytes arrive, none is longer
// than a frame may be, a spoiled stream yields nothing more, a result record
// gives only extraction codes and a measure record is read back as written.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/extract_result.h"
#include "archive/unpack_report.h"
#include "fuzz/fuzz_check.h"
#include "platform/owned_fd.h"

namespace {

using varkoth::ReportReader;

// The records of stream fed in pieces of piece bytes, and whether it spoiled.
std::pair<std::vector<std::string>, bool> Records(const std::string& stream, std::size_t piece) {
    ReportReader reader;
    std::vector<std::string> records;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.Feed(std::string_view(stream).substr(at, piece));
        while (auto record = reader.Next())
            records.push_back(record->kind + record->payload);
    }
    if (reader.spoiled())
        FUZZ_EXPECT(!reader.Next());
    return {records, reader.spoiled()};
}

// What a writer puts on the pipe for a measure record.
std::string MeasureFrame(const varkoth::DeclaredContent& content) {
    varkoth::OwnedFd pipe(::memfd_create("report", MFD_CLOEXEC));
    FUZZ_EXPECT(pipe.ok());
    varkoth::ReportWriter(pipe.get()).Measure(content.unpackedBytes, content.entries);
    std::string bytes(64, '\0');
    const ssize_t n = ::pread(pipe.get(), bytes.data(), bytes.size(), 0);
    FUZZ_EXPECT(n > 0);
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string stream = input.ConsumeRemainingBytesAsString();
    const auto [records, spoiled] = Records(stream, std::max<std::size_t>(stream.size(), 1));
    FUZZ_EXPECT(Records(stream, piece) == std::make_pair(records, spoiled));
    std::size_t payloads = 0;
    for (const std::string& record : records) {
        const std::string_view payload = std::string_view(record).substr(1);
        payloads += payload.size();
        FUZZ_EXPECT(payload.size() <= varkoth::kMaxReportPayload);
        if (const auto code = varkoth::ResultCode(payload))
            FUZZ_EXPECT(payload.size() == 4 && varkoth::IsExtractResult(*code));
        const auto measure = varkoth::MeasureOf(payload);
        FUZZ_EXPECT(measure.has_value() == (payload.size() == 16));
        if (measure)
            FUZZ_EXPECT(MeasureFrame(*measure) == std::string(1, varkoth::kReportMeasure) +
                                                      std::string("\x10\0\0\0", 4) +
                                                      std::string(payload));
    }
    FUZZ_EXPECT(payloads <= stream.size());
    return 0;
}
