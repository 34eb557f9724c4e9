// Streams, the value encodings and the file operations, on both targets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"
#include "runtime/streams/MemoryStream.h"
#include "runtime/streams/StreamValues.h"

namespace qor {
namespace {

using test::TempDir;

std::vector<unsigned char> Bytes(const MemoryStream& s) { return {s.Data(), s.Data() + s.Length()}; }

// ---- MemoryStream -------------------------------------------------------

TEST(MemoryStream, WriteBeyondTheEndFillsTheGapWithZeros) {
    MemoryStream s;
    const unsigned char one = 0xAB;
    ASSERT_EQ(s.WriteAt(10, &one, 1, nullptr), 0);
    ASSERT_EQ(s.Length(), 11u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Data()[i], 0) << i;
    EXPECT_EQ(s.Data()[10], 0xAB);
}

TEST(MemoryStream, GrowsFrom1024ByDoublingAndKeepsContent) {
    MemoryStream s;
    std::vector<unsigned char> data(3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(s.Write(data.data(), 1, nullptr), 0);
    EXPECT_EQ(s.Capacity(), 1024u);
    ASSERT_EQ(s.Write(data.data() + 1, 2999, nullptr), 0);
    EXPECT_EQ(s.Capacity(), 4096u);
    EXPECT_EQ(Bytes(s), data);
}

TEST(MemoryStream, ReadsPastTheEndReportEndOfDataOrPartialRead) {
    MemoryStream s;
    ASSERT_EQ(s.Write("abcd", 4, nullptr), 0);
    char buffer[10];
    std::uint32_t got = 99;
    EXPECT_EQ(s.ReadAt(0, buffer, 10, &got), rc::kPartialRead);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(s.ReadAt(0, buffer, 10, nullptr), rc::kEndOfData);
    EXPECT_EQ(s.ReadAt(4, buffer, 1, &got), rc::kEndOfData);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.ReadAt(1, buffer, 3, nullptr), 0);
    EXPECT_EQ(std::memcmp(buffer, "bcd", 3), 0);
}

TEST(MemoryStream, OffsetsBeyond32BitsAreRefused) {
    MemoryStream s;
    EXPECT_EQ(s.WriteAt(0x100000000ull, "x", 1, nullptr), rc::kEndOfData);
    EXPECT_EQ(s.WriteAt(0xFFFFFFFFull, "xy", 2, nullptr), rc::kEndOfData);
    EXPECT_EQ(s.SetSize(0x100000000ull), rc::kPositionTooLarge);
    EXPECT_EQ(s.Length(), 0u);
}

TEST(MemoryStream, SetSizePullsThePositionBack) {
    MemoryStream s;
    ASSERT_EQ(s.Write("0123456789", 10, nullptr), 0);
    EXPECT_EQ(s.GetPosition(), 10u);
    ASSERT_EQ(s.SetSize(4), 0);
    EXPECT_EQ(s.GetPosition(), 4u);
    ASSERT_EQ(s.SetSize(6), 0);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{'0', '1', '2', '3', 0, 0}));
}

TEST(MemoryStream, AFixedBufferCannotGrow) {
    unsigned char buffer[4] = {1, 2, 0, 0};
    MemoryStream s(buffer, 2, sizeof(buffer));
    EXPECT_EQ(s.WriteAt(2, "ab", 2, nullptr), 0);
    EXPECT_EQ(s.WriteAt(4, "c", 1, nullptr), rc::kCannotGrow);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(buffer[3], 'b');
}

TEST(MemoryStream, SerialisesWithTag7AndRestores) {
    MemoryStream source;
    EXPECT_FALSE(source.CanSerialize(7));  // holds no content yet
    EXPECT_EQ(source.SerializeInto(source, 7), rc::kNotAvailable);
    ASSERT_EQ(source.Write("xyz", 3, nullptr), 0);
    source.SetHoldsContent(true);
    EXPECT_FALSE(source.CanSerialize(6));
    MemoryStream wire;
    ASSERT_EQ(source.SerializeInto(wire, 7), 0);
    EXPECT_EQ(Bytes(wire), (std::vector<unsigned char>{7, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'}));

    ASSERT_EQ(wire.SetPosition(2, 0), 0);  // the reader dispatches on the tag
    MemoryStream restored;
    ASSERT_EQ(restored.RestoreFrom(wire, 7), 0);
    EXPECT_TRUE(restored.CanSerialize(7));
    EXPECT_EQ(Bytes(restored), (std::vector<unsigned char>{'x', 'y', 'z'}));
    EXPECT_EQ(restored.Capacity(), 3u);
}

TEST(MemoryStream, RestoreOfTruncatedDataFailsAndKeepsTheOldContent) {
    MemoryStream wire;
    ASSERT_EQ(WriteCount(wire, 100), 0);
    ASSERT_EQ(wire.Write("ab", 2, nullptr), 0);
    ASSERT_EQ(wire.SetPosition(0, 0), 0);
    MemoryStream target;
    ASSERT_EQ(target.Write("keep", 4, nullptr), 0);
    EXPECT_EQ(target.RestoreFrom(wire, 7), rc::kEndOfData);
    EXPECT_EQ(Bytes(target), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

// ---- SeekableStream positions --------------------------------------------

TEST(SeekableStream, SetPositionOrigins) {
    MemoryStream s;
    ASSERT_EQ(s.Write("0123456789", 10, nullptr), 0);
    struct Case {
        std::int64_t offset;
        std::uint32_t origin;
        ResultCode result;
        std::uint64_t position;
    } cases[] = {
        {3, 0, 0, 3},
        {2, 1, 0, 5},
        {-1, 2, 0, 9},
        {-1, 0, rc::kNegativeSeek, 9},
        {-10, 1, rc::kNegativeSeek, 9},
        {-10, 2, 0, 0},
        {4, 3, rc::kInvalidParameter, 0},
        {INT64_MIN, 2, rc::kNegativeSeek, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.SetPosition(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(s.GetPosition(), c.position) << c.offset << " from " << c.origin;
    }
}

TEST(SeekableStream, ReadAdvancesByWhatCame) {
    MemoryStream s;
    ASSERT_EQ(s.Write("abcdef", 6, nullptr), 0);
    ASSERT_EQ(s.SetPosition(4, 0), 0);
    char buffer[8];
    std::uint32_t got = 0;
    EXPECT_EQ(s.Read(buffer, 8, &got), rc::kPartialRead);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(s.GetPosition(), 6u);
    EXPECT_EQ(s.Read(buffer, 1, nullptr), rc::kEndOfData);
}

// ---- Value encodings -----------------------------------------------------

TEST(StreamValues, EncodingsAreLittleEndianAndFixed) {
    MemoryStream s;
    ASSERT_EQ(WriteText(s, u"ab", 2), 0);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{2, 0, 0, 0, 0, 0, 0, 0, 0x61, 0, 0x62, 0}));

    MemoryStream v;
    ASSERT_EQ(WriteCount(v, 0x01020304u), 0);
    ASSERT_EQ(WriteUInt64(v, 0x1122334455667788ull), 0);
    ASSERT_EQ(WriteBool(v, true), 0);
    ASSERT_EQ(WriteBool(v, false), 0);
    ASSERT_EQ(WriteText(v, u"", 0), 0);
    EXPECT_EQ(Bytes(v), (std::vector<unsigned char>{4,    3,    2,    1, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44,
                                                    0x33, 0x22, 0x11, 1, 0, 0, 0, 0, 0,    0,    0,    0,    0}));
    ASSERT_EQ(v.SetPosition(0, 0), 0);
    std::uint32_t count = 0;
    std::uint64_t value = 0;
    bool t = false, f = true;
    WideString empty(u"not empty");
    EXPECT_EQ(ReadCount(v, &count), 0);
    EXPECT_EQ(ReadUInt64(v, &value), 0);
    EXPECT_EQ(ReadBool(v, &t), 0);
    EXPECT_EQ(ReadBool(v, &f), 0);
    EXPECT_EQ(ReadText(v, empty), 0);
    EXPECT_EQ(count, 0x01020304u);
    EXPECT_EQ(value, 0x1122334455667788ull);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(empty.Length(), 0u);
}

TEST(StreamValues, MalformedValuesAreRefused) {
    const unsigned char two[] = {2};
    MemoryStream boolStream(const_cast<unsigned char*>(two), 1, 1);
    bool flag = false;
    EXPECT_EQ(ReadBool(boolStream, &flag), rc::kCrc);

    const unsigned char bigCount[] = {1, 0, 0, 0, 1, 0, 0, 0};
    MemoryStream countStream(const_cast<unsigned char*>(bigCount), 8, 8);
    std::uint32_t count = 0;
    EXPECT_EQ(ReadCount(countStream, &count), rc::kValueTooLarge);

    // A text whose count promises more units than the stream holds.
    const unsigned char cut[] = {3, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b'};
    MemoryStream textStream(const_cast<unsigned char*>(cut), sizeof(cut), sizeof(cut));
    WideString text(u"old");
    EXPECT_EQ(ReadText(textStream, text), rc::kEndOfData);
    EXPECT_EQ(text, WideString(u"old"));
}

TEST(StreamValues, LongTextsRoundTrip) {
    std::u16string text(10000, u'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(0x20 + i % 0xD000);
    MemoryStream s;
    ASSERT_EQ(WriteText(s, text.c_str(), text.size()), 0);
    ASSERT_EQ(s.SetPosition(0, 0), 0);
    WideString back;
    ASSERT_EQ(ReadText(s, back), 0);
    ASSERT_EQ(back.Length(), text.size());
    EXPECT_EQ(std::memcmp(back.Text(), text.data(), text.size() * 2), 0);
}

// ---- FileStream ----------------------------------------------------------

class FileStreamTest : public ::testing::Test {
protected:
    std::u16string PathOf(const std::u16string& name) { return dir.Join(name); }
    TempDir dir;
};

TEST_F(FileStreamTest, PartialReadWithAndWithoutCount) {
    const std::u16string path = PathOf(u"four.bin");
    test::WriteFile(path, std::string("0123456789abcd", 14));
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read), 0);
    char buffer[10];
    std::uint32_t got = 0;
    EXPECT_EQ(f.ReadAt(10, buffer, 10, &got), rc::kPartialRead);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
    EXPECT_EQ(f.ReadAt(10, buffer, 10, nullptr), rc::kEndOfData);
    EXPECT_EQ(f.ReadAt(14, buffer, 1, &got), rc::kEndOfData);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(f.ReadAt(100, buffer, 1, nullptr), rc::kEndOfData);
    EXPECT_FALSE(f.CanWrite());
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileStreamTest, Dispositions) {
    const std::u16string existing = PathOf(u"existing.txt");
    const std::u16string missing = PathOf(u"missing.txt");
    struct Case {
        FileDisposition disposition;
        bool exists;
        ResultCode result;   // 1: any success
        std::uint64_t size;  // afterwards
    } cases[] = {
        {FileDisposition::CreateNew, true, rc::kAlreadyExists, 5},
        {FileDisposition::CreateNew, false, 1, 0},
        {FileDisposition::CreateAlways, true, 1, 0},
        {FileDisposition::CreateAlways, false, 1, 0},
        {FileDisposition::OpenExisting, true, 1, 5},
        {FileDisposition::OpenExisting, false, rc::kFileNotFound, 0},
        {FileDisposition::OpenAlways, true, 1, 5},
        {FileDisposition::OpenAlways, false, 1, 0},
        {FileDisposition::TruncateExisting, true, 1, 0},
        {FileDisposition::TruncateExisting, false, rc::kFileNotFound, 0},
        {FileDisposition::OpenForAppend, true, 1, 5},
        {FileDisposition::OpenForAppend, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << Bits(c.disposition)
                                        << (c.exists ? " existing" : " missing"));
        test::WriteFile(existing, "hello");
        DeleteFileAt(missing.c_str(), false);
        const std::u16string& path = c.exists ? existing : missing;
        FileStream f;
        const ResultCode r =
            OpenFileStream(nullptr, f, path.c_str(), c.disposition, FileAccess::Write, FileShare::Read);
        if (c.result == 1) {
            ASSERT_GE(r, 0);
            EXPECT_TRUE(f.CanWrite());
        } else {
            EXPECT_EQ(r, c.result);
            EXPECT_FALSE(f.IsOpen());
            EXPECT_EQ(test::Exists(path), c.exists);
        }
        f.Close();
        if (test::Exists(path)) {
            FileStream check;
            ASSERT_EQ(OpenFileStream(nullptr, check, path.c_str(), FileDisposition::OpenExisting, FileAccess::Read,
                                     FileShare::Read | FileShare::Write),
                      0);
            std::uint64_t size = 99;
            EXPECT_EQ(check.GetSize(&size), 0);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST_F(FileStreamTest, AppendWritesGoToTheEnd) {
    const std::u16string path = PathOf(u"log.txt");
    test::WriteFile(path, "abc");
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenForAppend, FileAccess::Write, FileShare::Read),
        0);
    ASSERT_EQ(f.Write("de", 2, nullptr), 0);
    f.Close();
    FileStream r;
    ASSERT_EQ(
        OpenFileStream(nullptr, r, path.c_str(), FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read), 0);
    char buffer[5];
    ASSERT_EQ(r.Read(buffer, 5, nullptr), 0);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
}

TEST_F(FileStreamTest, WriteReadSizeAndTruncate) {
    const std::u16string path = PathOf(u"data.bin");
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenAlways, FileAccess::ReadWrite, FileShare::None),
        0);
    std::uint32_t written = 0;
    ASSERT_EQ(f.Write("hello world", 11, &written), 0);
    EXPECT_EQ(written, 11u);
    EXPECT_EQ(f.GetPosition(), 11u);
    ASSERT_EQ(f.WriteAt(20, "!", 1, nullptr), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(f.GetSize(&size), 0);
    EXPECT_EQ(size, 21u);
    ASSERT_EQ(f.SetSize(5), 0);
    ASSERT_EQ(f.GetSize(&size), 0);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(f.SetPosition(-2, 2), 0);
    char buffer[2];
    ASSERT_EQ(f.Read(buffer, 2, nullptr), 0);
    EXPECT_EQ(std::string(buffer, 2), "lo");
}

TEST_F(FileStreamTest, AsynchronousHandlesCompleteEveryCall) {
    // Without the synchronous-I/O option the system may answer "pending";
    // the stream waits for the result.
    const std::u16string path = PathOf(u"async.bin");
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::CreateNew, FileAccess::ReadWrite, FileShare::None,
                       FileOptions::Asynchronous | FileOptions::RandomAccess | FileOptions::WriteThrough),
        0);
    std::string data(100000, 'z');
    std::uint32_t written = 0;
    ASSERT_EQ(f.WriteAt(5, data.data(), static_cast<std::uint32_t>(data.size()), &written), 0);
    EXPECT_EQ(written, data.size());
    std::string back(data.size() + 10, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(f.ReadAt(5, &back[0], static_cast<std::uint32_t>(back.size()), &got), rc::kPartialRead);
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(back.substr(0, data.size()), data);
}

TEST_F(FileStreamTest, DirectoriesAndMissingFoldersAreNoFiles) {
    FileStream f;
    EXPECT_EQ(
        OpenFileStream(nullptr, f, dir.Path().c_str(), FileDisposition::OpenAlways, FileAccess::Read, FileShare::Read),
        rc::kNotRegularFile);
    EXPECT_FALSE(f.IsOpen());
    const std::u16string deep = PathOf(u"no-such-dir") + test::Separator() + u"state.xml";
    EXPECT_EQ(OpenFileStream(nullptr, f, deep.c_str(), FileDisposition::OpenAlways, FileAccess::Write, FileShare::Read),
              rc::kPathNotFound);
    EXPECT_FALSE(test::Exists(PathOf(u"no-such-dir")));
    EXPECT_EQ(OpenFileStream(nullptr, f, u"", FileDisposition::OpenAlways, FileAccess::Read, FileShare::Read) < 0,
              true);
}

TEST_F(FileStreamTest, DeleteOnCloseRemovesTheFile) {
    const std::u16string path = PathOf(u"scratch.tmp");
    {
        FileStream f;
        ASSERT_EQ(OpenFileStream(nullptr, f, path.c_str(), FileDisposition::CreateNew, FileAccess::Write,
                                 FileShare::Delete, FileOptions::DeleteOnClose),
                  0);
        ASSERT_EQ(f.Write("x", 1, nullptr), 0);
    }
    EXPECT_FALSE(test::Exists(path));
}

TEST_F(FileStreamTest, MapViewOfASmallFile) {
    const std::u16string path = PathOf(u"small.bin");
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    test::WriteFile(path, content);
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read), 0);
    {
        MappedView view;
        ASSERT_EQ(f.MapView(0, 0, view), 0);
        ASSERT_TRUE(view.IsMapped());
        EXPECT_EQ(view.Length(), content.size());
        EXPECT_EQ(std::memcmp(view.Data(), content.data(), content.size()), 0);
        EXPECT_EQ(view.Flush(), 0);
    }
    {
        MappedView view;
        ASSERT_EQ(f.MapView(4097, 10, view), 0);
        EXPECT_EQ(view.Length(), 10u);
        EXPECT_EQ(std::memcmp(view.Data(), content.data() + 4097, 10), 0);
    }
    {
        MappedView view;
        EXPECT_EQ(f.MapView(1u << 20, 10, view), rc::kEndOfData);
        EXPECT_FALSE(view.IsMapped());
        EXPECT_EQ(view.Flush(), 0);
    }
}

TEST_F(FileStreamTest, MappedWritesReachTheFile) {
    const std::u16string path = PathOf(u"rw.bin");
    test::WriteFile(path, "abcdefgh");
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenExisting, FileAccess::ReadWrite, FileShare::None),
        0);
    {
        MappedView view;
        ASSERT_EQ(f.MapView(2, 3, view), 0);
        std::memcpy(view.Data(), "XYZ", 3);
        EXPECT_EQ(view.Flush(), 0);
    }
    char buffer[8];
    ASSERT_EQ(f.ReadAt(0, buffer, 8, nullptr), 0);
    EXPECT_EQ(std::string(buffer, 8), "abXYZfgh");
}

// Every path through open, read past the end and map gives its handles and
// views back.
TEST_F(FileStreamTest, NoHandleOrMappingLeaks) {
    const std::u16string file = PathOf(u"leak.bin");
    test::WriteFile(file, std::string(3000, 'q'));
    const std::u16string missing = PathOf(u"absent.bin");
    auto round = [&] {
        FileStream a;
        EXPECT_LT(OpenFileStream(nullptr, a, missing.c_str(), FileDisposition::OpenExisting, FileAccess::Read,
                                 FileShare::Read),
                  0);
        FileStream b;
        EXPECT_LT(OpenFileStream(nullptr, b, dir.Path().c_str(), FileDisposition::OpenExisting, FileAccess::Read,
                                 FileShare::Read),
                  0);
        FileStream c;
        ASSERT_EQ(
            OpenFileStream(nullptr, c, file.c_str(), FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read),
            0);
        char buffer[64];
        EXPECT_EQ(c.ReadAt(5000, buffer, 64, nullptr), rc::kEndOfData);
        MappedView view;
        ASSERT_EQ(c.MapView(0, 0, view), 0);
        MappedView second;
        ASSERT_EQ(c.MapView(100, 0, second), 0);  // reuses the section
        FindEntry entry;
        FindHandle find;
        EXPECT_EQ(FindFirstEntry(file.c_str(), entry, find), 0);
        CloseFind(find);
        FindHandle kept;
        EXPECT_EQ(FindFirstEntry(file.c_str(), entry, kept), 0);  // closed by its destructor
    };
    round();  // first use may allocate lasting system state
    const std::size_t handles = test::CountOpenHandles();
    const std::size_t mappings = test::CountMappings();
    {
        // The counters do see what a stream holds.
        FileStream open;
        ASSERT_EQ(OpenFileStream(nullptr, open, file.c_str(), FileDisposition::OpenExisting, FileAccess::Read,
                                 FileShare::Read),
                  0);
        MappedView view;
        ASSERT_EQ(open.MapView(0, 0, view), 0);
        EXPECT_GT(test::CountOpenHandles(), handles);
        EXPECT_EQ(test::CountMappings(), mappings + 1);
    }
    for (int i = 0; i < 50; ++i) round();
    EXPECT_EQ(test::CountOpenHandles(), handles);
    EXPECT_EQ(test::CountMappings(), mappings);
}

// ---- File operations -----------------------------------------------------

TEST_F(FileStreamTest, ExpectFileAndExpectDirectory) {
    const std::u16string file = PathOf(u"f.txt");
    test::WriteFile(file, "x");
    const std::u16string missing = PathOf(u"nothing");
    EXPECT_EQ(ExpectFile(file.c_str()), 0);
    EXPECT_EQ(ExpectFile(dir.Path().c_str()), rc::kFileNotFound);
    EXPECT_EQ(ExpectFile(missing.c_str()), rc::kFileNotFound);
    EXPECT_EQ(ExpectDirectory(dir.Path().c_str()), 0);
    EXPECT_EQ(ExpectDirectory(missing.c_str()), rc::kPathNotFound);
    EXPECT_EQ(ExpectDirectory(file.c_str()), rc::kPathNotFound);
}

TEST_F(FileStreamTest, DirectoriesAttributesTimesAndDeletion) {
    const std::u16string sub = PathOf(u"sub");
    ASSERT_EQ(CreateDirectoryAt(sub.c_str()), 0);
    EXPECT_EQ(CreateDirectoryAt(sub.c_str()), rc::kAlreadyExists);
    const std::u16string nested = PathOf(u"a") + test::Separator() + u"b";
    EXPECT_LT(CreateDirectoryAt(nested.c_str()), 0);  // parents are not created

    std::uint64_t attributes = 0;
    ASSERT_EQ(QueryFileAttributes(sub.c_str(), &attributes), 0);
    EXPECT_EQ(attributes & kAttributeDirectory, kAttributeDirectory);
    EXPECT_EQ(attributes >> 32, 0u);

    const std::u16string file = sub + test::Separator() + u"ro.txt";
    test::WriteFile(file, "data");
    ASSERT_EQ(SetFileAttributesAt(file.c_str(), kAttributeReadOnly), 0);
    ASSERT_EQ(QueryFileAttributes(file.c_str(), &attributes), 0);
    EXPECT_EQ(attributes & (kAttributeReadOnly | kAttributeDirectory), kAttributeReadOnly);

    FileTimes times;
    ASSERT_EQ(QueryFileTimes(file.c_str(), times), 0);
    // Written within the last day, counted from 1601.
    EXPECT_GT(times.lastWrite, 130000000000000000ull);
    EXPECT_GE(times.lastAccess, times.lastWrite - 864000000000ull);

    EXPECT_EQ(DeleteFileAt(file.c_str(), true), 0);
    EXPECT_FALSE(test::Exists(file));
    EXPECT_EQ(DeleteFileAt(file.c_str(), true), rc::kFileNotFound);
    EXPECT_EQ(DeleteFileAt(sub.c_str(), false), 0);
    EXPECT_FALSE(test::Exists(sub));
}

TEST_F(FileStreamTest, FindFirstEntry) {
    test::WriteFile(PathOf(u"alpha.txt"), "12345");
    test::MakeDirectory(PathOf(u"beta"));
    const std::u16string sep(1, test::Separator());
    struct Case {
        std::u16string pattern;
        ResultCode result;
        std::u16string name;
    } cases[] = {
        {PathOf(u"alpha.txt"), 0, u"alpha.txt"},
        {PathOf(u"al*.t?t"), 0, u"alpha.txt"},
        {PathOf(u"be*"), 0, u"beta"},
        {PathOf(u"gamma*"), rc::kFileNotFound, u""},
        {dir.Path() + sep, rc::kPathNotFound, u""},
        {PathOf(u"nodir") + sep + u"x", rc::kPathNotFound, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        FindEntry entry;
        FindHandle handle;
        EXPECT_EQ(FindFirstEntry(c.pattern.c_str(), entry, handle), c.result);
        EXPECT_EQ(handle.IsOpen(), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(std::u16string(entry.longName), c.name);
        }
        if (c.name == u"alpha.txt") {
            EXPECT_EQ(entry.size, 5u);
        }
        if (c.name == u"beta") {
            EXPECT_NE(entry.attributes & kAttributeDirectory, 0u);
        }
    }
    // "*.*" lists every entry, including names without a dot.
    FindEntry entry;
    FindHandle handle;
    EXPECT_EQ(FindFirstEntry((dir.Path() + sep + u"*.*").c_str(), entry, handle), 0);
}

TEST(Wildcard, Matching) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*", u"anything", true},   {u"*", u"", true},          {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},      {u"*.txt", u"a.txt", true}, {u"*.txt", u"a.txt2", false},
        {u"a*b*c", u"aXbYbc", true}, {u"[ab]", u"[ab]", true},   {u"abc", u"ABC", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWildcard(c.pattern, TextLength(c.pattern), c.name, TextLength(c.name)), c.match)
            << std::string(c.pattern, c.pattern + TextLength(c.pattern));
    }
}

}  // namespace
}  // namespace qor
