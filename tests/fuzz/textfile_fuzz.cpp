// TTextFile over the input: the lines it reads are those of a plain splitter
// cut to 255 bytes, hold no CR, LF or 26, stop at the end of the text, and
// joined with their line ends give back the text; read byte by byte, the
// file gives back every byte and then 26; counted in blocks, it has as many
// lines and the same last line.
#include "fuzz.h"
#include "platform/platform.h"

namespace {
TFuzzFile File;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzBytes(data, size);
    File.Fill(input);
    const std::vector<TRefLine> expected = ReferenceLines(input);

    TTextFile file;
    FUZZ_CHECK(file.Open(File.Path()));
    std::vector<std::string> lines;
    while (!file.Eof()) {
        FUZZ_CHECK(lines.size() < expected.size());
        TText line;
        file.ReadLine(line);
        FUZZ_CHECK(line.size() <= TText::MaxLength);
        FUZZ_CHECK(line.view().find_first_of("\r\n\x1a") == std::string_view::npos);
        FUZZ_CHECK(line.str() == expected[lines.size()].Text.substr(0, TText::MaxLength));
        lines.push_back(line.str());
    }
    FUZZ_CHECK(lines.size() == expected.size());
    for (int i = 0; i < 2; ++i) {
        TText line = "x";
        file.ReadLine(line);
        FUZZ_CHECK(line.empty() && file.Eof());
    }

    std::string joined;
    bool cut = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i] + expected[i].Ending;
        cut = cut || expected[i].Text.size() > TText::MaxLength;
    }
    if (!cut) FUZZ_CHECK(joined == input.substr(0, input.find('\x1a')));

    // Counted in blocks, the same lines and the same last line.
    FUZZ_CHECK(file.Rewind());
    TText last = "x";
    FUZZ_CHECK(file.CountLines(last) == static_cast<std::int64_t>(lines.size()));
    FUZZ_CHECK(last.str() == (lines.empty() ? std::string() : lines.back()));

    FUZZ_CHECK(file.Rewind());
    for (const char c : input) FUZZ_CHECK(file.ReadByte() == static_cast<std::uint8_t>(c));
    FUZZ_CHECK(file.ReadByte() == 26 && file.Eof());
    FUZZ_CHECK(file.Error() == 0);
    return 0;
}
