// Feeds arbitrary bytes to the readers of the hash list's files (a generation and the chain), in
// pieces as they are read from a drive: nothing may crash, no entry that leaves the export folder
// may come out, and memory stays within the fuzzer's limit (-rss_limit_mb) whatever the bytes say.

#include "export/InsideFolder.h"
#include "export/RecordFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<HashedFile> files;
    QList<RefusedEntry> refused;
    QString why;
    if (ReadGenerationFile(BytesSource(bytes), &files, &refused, &why)) {
        for (const HashedFile& file : files)
            if (!WhyPathLeavesFolder(file.path).isEmpty())
                std::abort(); // an entry that leaves the folder must be refused
    } else if (why.isEmpty()) {
        std::abort(); // a file that cannot be read says why
    }
    QList<ChainEntry> chain;
    why.clear();
    if (!ReadChainFile(BytesSource(bytes), &chain, &why) && why.isEmpty())
        std::abort();
    QString c4;
    if (!C4IdOf(BytesSource(bytes), &c4) || c4.size() != 90)
        std::abort();
    return 0;
}
