// Delimited point text through CParseIt::ParseFile. Byte 0 picks the separators; the rest is the
// file. Every field of a parsed text converts, and fits or is cut in a small buffer.
#include "FuzzSupport.h"

#include "measurement/ParseIt.h"

#include <cstring>

namespace
{

const char* const kSeparators[] = {",", " ", "\t", ";", ", \t", ",;:| \t"};

void WriteSeeds(const QString& sFolder)
{
    FuzzSeed(sFolder, "comma", QByteArray(1, 0) + "GCP1,700000.125,4790000.5,312.25\r\nGCP2,,1e3,x\n");
    FuzzSeed(sFolder, "blanks", QByteArray(1, 1) + "  P 1   2.5\t3  \n\xC3\xA9t\xC3\xA9 4 5\n");
    FuzzSeed(sFolder, "latin1", QByteArray(1, 4) + "caf\xE9, 1 ,\t2\n");
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const char* pszSeparators = kSeparators[pData[0] % (sizeof kSeparators / sizeof *kSeparators)];
    CParseIt parse;
    if (!parse.ParseFile(FuzzWrite("in.txt", pData + 1, nSize - 1), QString::fromLatin1(pszSeparators)))
        return 0;
    for (int n = 0; n <= parse.GetFieldCount() + 1; ++n)
    {
        int i = 0;
        long l = 0;
        double d = 0.0;
        QString s;
        parse.GetField(n, i);
        parse.GetField(n, l);
        parse.GetField(n, d);
        parse.GetField(n, s);
        char small[4];
        if (parse.GetField(n, small, sizeof small) && std::strlen(small) >= sizeof small)
            FuzzFinding("a field overflows its buffer");
        parse.GetField(n).AsString();
    }
    return 0;
}
