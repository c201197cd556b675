// A history stream coded in blocks that decode alone: decoded on several threads to the text the
// serial decoder gives, and anything else left to the serial decoder.
#include "model/ZStream.h"
#include "support/Threads.h"
#include "tests/ZCoding.h"
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <zlib.h>

namespace {

QByteArray History(qsizetype ASize)
{
    QByteArray text;
    for (int i = 0; text.size() < ASize; ++i)
        text.append(QStringLiteral("3;%1;45000.5;45001.%2;Page %2 of a site;https://site%3.example/p/%2\r\n")
                        .arg(i % 17).arg(i).arg(i % 977).toUtf8());
    return text;
}

// The serial decoder's text, or "<error>".
QByteArray Decoded(const QByteArray &ACoded)
{
    try {
        return ZDecode(ACoded);
    } catch (const std::exception &) {
        return QByteArray("<error>");
    }
}

struct TBlocks {
    bool Decoded = false;
    size_t Count = 0;
    std::map<size_t, QByteArray> Texts;
    QByteArray Joined() const
    {
        QByteArray all;
        for (const auto &[index, text] : Texts)
            all.append(text);
        return all;
    }
};

TBlocks DecodeBlocks(const QByteArray &ACoded)
{
    TBlocks blocks;
    std::mutex lock;
    blocks.Decoded = zstream::DecodeBlocks(
        ACoded, qsizetype(64) << 20,
        [&](size_t AIndex, const char *AText, qsizetype ASize) {
            const std::lock_guard<std::mutex> guard(lock);
            blocks.Texts[AIndex] = QByteArray(AText, ASize);
            return true;
        },
        blocks.Count);
    return blocks;
}

// Where each block after the first starts: just after an empty stored block.
std::vector<qsizetype> BlockStarts(const QByteArray &ACoded)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = ACoded.indexOf(QByteArray("\0\0\xFF\xFF", 4)); at >= 0;
         at = ACoded.indexOf(QByteArray("\0\0\xFF\xFF", 4), at + 4))
        starts.push_back(at + 4);
    return starts;
}

// One deflater for the whole text with a sync flush after every MiB, as streams were coded
// before their blocks decoded alone: each block may refer to the one before.
QByteArray CodeWithSharedWindow(const QByteArray &AText)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&z, uLong(AText.size()))) + 1024, Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    for (qsizetype at = 0; at < AText.size(); at += qsizetype(1) << 20) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AText.constData() + at));
        z.avail_in = uInt(qMin(qsizetype(1) << 20, AText.size() - at));
        EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// Texts from one stretch to several blocks, one with a line longer than a block: every block
// holds whole lines, and the blocks decoded on threads join to the text.
TEST(ZStream, BlocksDecodeAloneToTheText)
{
    QByteArray longLine = History(3 << 20);
    longLine.insert(longLine.indexOf('\n', 500000) + 1, QByteArray(1500000, 'x') + "\r\n");
    const struct {
        const char *Name;
        QByteArray Text;
        size_t MinBlocks;
    } cases[] = {
        {"shorter than the stretch", History(2000), 2},
        {"a block and the stretch", History(zstream::kStretch + 5000), 2},
        {"several blocks", History((3 << 20) + 100), 4},
        {"a line longer than a block", longLine, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray coded = ZCode(c.Text);
        const TBlocks blocks = DecodeBlocks(coded);
        ASSERT_TRUE(blocks.Decoded);
        EXPECT_GE(blocks.Count, c.MinBlocks);
        EXPECT_EQ(blocks.Texts.size(), blocks.Count);
        EXPECT_TRUE(blocks.Joined() == c.Text);
        for (const auto &[index, text] : blocks.Texts) {
            if (!text.isEmpty()) {
                EXPECT_TRUE(text.endsWith("\r\n")) << index;
            }
        }
    }
}

// A text given from its end backwards, in pieces of whole lines of about APiece bytes, codes to
// the bytes of the whole text coded at once, whether its blocks are coded as the pieces come (on
// the pool's threads) or at the end.
TEST(ZStream, CodingFromTheEndGivesTheBytesOfTheWholeText)
{
    QByteArray longLine = History(3 << 20);
    longLine.insert(longLine.indexOf('\n', 500000) + 1, QByteArray(1500000, 'x') + "\r\n");
    // No line starts in the last 64 KiB: there is no stretch, and the last block ends the stream.
    const QByteArray longLast = History(2 << 20) + QByteArray(zstream::kStretch + 10, 'y') + "\r\n";
    // A byte-order mark given on its own, last, before a first line longer than a block.
    const QByteArray marked = "\xEF\xBB\xBF" + QByteArray(1500000, 'x') + "\r\n" + History(2 << 20);
    const struct {
        const char *Name;
        QByteArray Text;
        qsizetype Head;  // bytes at the start given as a piece of their own
    } texts[] = {
        {"shorter than the stretch", History(2000), 0},
        {"a block and the stretch", History(zstream::kStretch + 5000), 0},
        {"several blocks", History((3 << 20) + 100), 0},
        {"a line longer than a block", longLine, 0},
        {"a last line longer than the stretch", longLast, 0},
        {"a byte-order mark before a long first line", marked, 3},
    };
    for (const auto &t : texts) {
        const QByteArray whole = zstream::CodeText(t.Text);
        for (const qsizetype piece : {qsizetype(20000), qsizetype(300000), qsizetype(1) << 30}) {
            for (const bool pooled : {false, true}) {
                SCOPED_TRACE(std::string(t.Name) + ", pieces of " + std::to_string(piece) + (pooled ? ", pooled" : ""));
                TTaskPool pool(4);
                zstream::TCodingFromEnd coder;
                zstream::TCodingFromEnd pooledCoder([&pool](std::function<void()> ATask) { pool.Post(std::move(ATask)); });
                zstream::TCodingFromEnd &c = pooled ? pooledCoder : coder;
                for (qsizetype end = t.Text.size(); end > 0;) {
                    const qsizetype cut = end - piece <= 0 ? -1 : t.Text.lastIndexOf('\n', end - piece);
                    const qsizetype from = qMax(cut < 0 ? 0 : cut + 1, end > t.Head ? t.Head : 0);
                    c.Prepend(t.Text.mid(from, end - from));
                    end = from;
                }
                const QByteArray coded = c.Finish();
                pool.Drain();
                EXPECT_TRUE(coded == whole);
            }
        }
        EXPECT_TRUE(Decoded(whole) == t.Text);
    }
}

// Streams written elsewhere, in the former form, or damaged are not taken block by block; the
// serial decoder reads the intact ones to their text and refuses the damaged ones.
TEST(ZStream, StreamsNotInIndependentBlocksAreLeftToTheSerialDecoder)
{
    const QByteArray text = History((3 << 20) + 100);
    const QByteArray blocked = ZCode(text);
    const std::vector<qsizetype> starts = BlockStarts(blocked);
    ASSERT_GE(starts.size(), 3u);

    const QByteArray serial = ZCodeInOnePiece(text);
    ASSERT_FALSE(serial.isEmpty());

    QByteArray flipped = blocked;
    flipped[(starts[0] + starts[1]) / 2] = char(flipped[(starts[0] + starts[1]) / 2] ^ 0x55);
    // The first two blocks change places: each still decodes alone, the checksum does not agree.
    const QByteArray swapped = blocked.left(2) + blocked.mid(starts[0], starts[1] - starts[0]) +
                               blocked.mid(2, starts[0] - 2) + blocked.mid(starts[1]);

    // Random bytes are stored as they are, so the empty stored block's bytes planted among them
    // stand in the coded data where no block starts.
    QByteArray noise(400000, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    noise.replace(200000, 4, QByteArray("\0\0\xFF\xFF", 4));
    noise.append("\r\n");
    const QByteArray planted = ZCode(noise);
    ASSERT_GE(BlockStarts(planted).size(), 2u);

    const struct {
        const char *Name;
        QByteArray Coded;
        QByteArray Text;  // what the serial decoder gives
    } cases[] = {
        {"coded in one piece", serial, text},
        {"blocks sharing one window", CodeWithSharedWindow(text), text},
        {"a block damaged", flipped, "<error>"},
        {"blocks out of order", swapped, "<error>"},
        {"a block cut short", blocked.left(starts[1] - 100) + blocked.right(4), "<error>"},
        {"the bytes of a flush point inside stored data", planted, noise},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(DecodeBlocks(c.Coded).Decoded);
        EXPECT_TRUE(Decoded(c.Coded) == c.Text);
    }
}

namespace {
// Coded bytes read where they lie, as a history file's stream is: each read counted, and
// refused from a given offset on (a file that cannot be read there).
class TCountingSource : public zstream::TCodedSource {
public:
    explicit TCountingSource(const QByteArray &ABytes, qint64 AFailFrom = -1) : FBytes(ABytes), FFailFrom(AFailFrom) {}
    qint64 Size() const override { return FBytes.size(); }
    bool ReadAt(qint64 AOffset, char *AData, qint64 ACount) const override
    {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FLargest = qMax(FLargest, ACount);
            FTotal += ACount;
        }
        if (FFailFrom >= 0 && AOffset + ACount > FFailFrom)
            return false;
        return zstream::TCodedBytes(FBytes).ReadAt(AOffset, AData, ACount);
    }
    const QByteArray &FBytes;
    qint64 FFailFrom;
    mutable std::mutex FLock;
    mutable qint64 FLargest = 0, FTotal = 0;
};
} // namespace

// The tail of a stream found by its index where the stream lies is the tail found in memory, and
// no read takes the bytes before the stretch whole: they are checked a piece at a time. What
// follows the kept bytes, put after them, is the stream the append in memory gives. A stream that
// cannot be read, or a piece of it changed, gives no tail by the index.
TEST(ZStream, TheTailByTheIndexNeedsNoStreamInMemory)
{
    const QByteArray text = History(qsizetype(24) << 20);
    zstream::TBlockIndex blocks;
    const QByteArray coded = zstream::CodeText(text, &blocks);
    const QByteArray index = zstream::IndexOf(coded, blocks);
    ASSERT_FALSE(index.isEmpty());
    zstream::TTail inMemory, whereItLies;
    ASSERT_TRUE(zstream::FindTail(coded, inMemory, index));
    const TCountingSource source(coded);
    ASSERT_TRUE(zstream::FindTailByIndex(source, index, whereItLies));
    EXPECT_EQ(whereItLies.CodedAt, inMemory.CodedAt);
    EXPECT_TRUE(whereItLies.Text == inMemory.Text);
    EXPECT_EQ(whereItLies.Adler, inMemory.Adler);
    EXPECT_EQ(whereItLies.KeptText + whereItLies.Text.size(), text.size());
    EXPECT_TRUE(whereItLies.Kept == inMemory.Kept);
    EXPECT_GE(source.FTotal, whereItLies.CodedAt);
    EXPECT_LT(source.FLargest, coded.size() / 8);
    EXPECT_TRUE(zstream::FirstBytes(source, 40) == text.left(40));

    const QByteArray added = History(5000).replace("Page", "Next");
    zstream::TBlockIndex afterBlocks, wholeBlocks;
    const QByteArray after = zstream::CodedAfterKept(whereItLies, added, &afterBlocks);
    const QByteArray whole = zstream::AppendCoded(coded, inMemory, added, &wholeBlocks);
    EXPECT_TRUE(coded.left(whereItLies.CodedAt) + after == whole);
    EXPECT_TRUE(afterBlocks == wholeBlocks);
    EXPECT_TRUE(zstream::IndexOf(whereItLies.CodedAt, after, afterBlocks) == zstream::IndexOf(whole, wholeBlocks));
    EXPECT_TRUE(Decoded(whole) == text + added);

    zstream::TTail none;
    EXPECT_FALSE(zstream::FindTailByIndex(TCountingSource(coded, coded.size() / 2), index, none));
    QByteArray changed = coded;
    changed[changed.size() / 3] = char(changed[changed.size() / 3] ^ 0x10);
    EXPECT_FALSE(zstream::FindTailByIndex(TCountingSource(changed), index, none));
}

// The CRC-32 that checks a stream's kept bytes is zlib's, at every length and alignment and carried
// on from any value.
TEST(ZStream, TheCrc32IsZlibs)
{
    QByteArray bytes(300000, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : bytes)
        c = char(random.bounded(256));
    for (int i = 0; i < 3000; ++i) {
        const qsizetype at = random.bounded(64), size = random.bounded(i < 2000 ? 400 : 290000);
        const uint32_t seed = i % 3 == 0 ? 0u : random.generate();
        const uLong zlib = crc32_z(seed, reinterpret_cast<const Bytef *>(bytes.constData() + at), size_t(size));
        ASSERT_EQ(zstream::Crc32(seed, bytes.constData() + at, size), uint32_t(zlib)) << at << " " << size;
    }
}
