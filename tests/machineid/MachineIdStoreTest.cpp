// The manager against the real stores: the registry and the file system of
// the Wine prefix on Windows, a scratch registry store and common folder on
// Linux. Each step that stands for a new start of a product uses a fresh
// manager; the stores are removed before and after every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IndependentBlowfish.h"
#include "QorBuildSettings.h"
#include "StoreTestSupport.h"
#include "machineid/MachineIdManager.h"
#include "runtime/registry/RegKey.h"
#include "runtime/startup/RuntimeStartup.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kSiblingKeyFormat[] = u"SOFTWARE\\Qor\\Qor%\\Trailwatch\\Prevalence";

std::u16string Text(const WideString& text) { return std::u16string(text.Text(), text.Length()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::u16string SiblingKey(unsigned version) {
    std::u16string path = kSiblingKeyFormat;
    const std::string digits = std::to_string(version);
    path.replace(path.find(u'%'), 1, std::u16string(digits.begin(), digits.end()));
    return path;
}

bool IsLowerHex(const std::u16string& text) {
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

// CRC-32 (zip) of ASCII text, bit by bit.
std::string Crc32Text(const std::u16string& text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char16_t c : text) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    char hex[9];
    snprintf(hex, sizeof(hex), "%08x", ~crc);
    return hex;
}

void UseRegistry32(RegKey& key) {
    if (IsWow64System()) key.SetView(RegistryView::Registry32);
}

class MachineIdStores : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::UseScratchStores();
        ASSERT_GE(RuntimeStartup(), 0);
    }

    void SetUp() override {
        MachineIdHandle manager;
        ASSERT_NE(manager.Get(), nullptr);
        guid_ = Text(manager->InstallationGuid());
        keyPath_ = Text(manager->KeyPath());
        directory_ = Text(manager->DataDirectory());
        filePath_ = Text(manager->DataFilePath());
        ASSERT_FALSE(directory_.empty()) << "the common application-data folder is known";
        RemoveStores();
    }
    void TearDown() override { RemoveStores(); }

    void RemoveStores() {
        RegKey clsid(regroot::kLocalMachine);
        UseRegistry32(clsid);
        if (clsid.Open(u"SOFTWARE\\Classes\\CLSID") >= 0) clsid.DeleteSubkey((u"{" + guid_ + u"} ").c_str());
        RegKey software(regroot::kLocalMachine);
        UseRegistry32(software);
        if (software.Open(u"SOFTWARE") >= 0) software.DeleteSubkey(u"Qor");
        DeleteFileAt(filePath_.c_str(), true);
        DeleteFileAt(directory_.c_str(), true);  // only when empty
    }

    // What a new start of a product reads as the first part.
    std::u16string FreshFirstPart(ResultCode expected = 0) {
        MachineIdHandle manager;
        WideString first, second;
        EXPECT_EQ(manager->GetMachineIdParts(first, second), expected);
        EXPECT_TRUE(second.Length() == 40 || Text(second) == u"0") << Narrow(Text(second));
        return Text(first);
    }

    std::optional<std::u16string> RegistryValue(const std::u16string& keyPath) {
        RegKey key(regroot::kLocalMachine);
        UseRegistry32(key);
        if (key.Open(keyPath.c_str()) < 0) return std::nullopt;
        WideString value;
        if (key.ReadText(u"data", value) < 0) return std::nullopt;
        return Text(value);
    }
    std::optional<std::u16string> RegistryValue() { return RegistryValue(keyPath_); }

    void WriteRegistryValue(const std::u16string& keyPath, const char16_t* name, const std::u16string& value) {
        RegKey key(regroot::kLocalMachine);
        UseRegistry32(key);
        ASSERT_EQ(key.OpenOrCreate(keyPath.c_str()), 0);
        ASSERT_EQ(key.WriteText(name, value.c_str(), value.size()), 0);
    }

    std::optional<Bytes> FileBytes() {
        FileStream file;
        if (OpenFileStream(nullptr, file, filePath_.c_str(), FileDisposition::OpenExisting, FileAccess::Read,
                           FileShare::Read) < 0) {
            return std::nullopt;
        }
        std::uint64_t size = 0;
        EXPECT_EQ(file.GetSize(&size), 0);
        Bytes bytes(static_cast<std::size_t>(size));
        if (size != 0) {
            EXPECT_EQ(file.ReadAt(0, bytes.data(), static_cast<std::uint32_t>(size), nullptr), 0);
        }
        return bytes;
    }

    // The identifier in the data file, decrypted and parsed here; empty when
    // the file is not a 96-byte record with counts 32 and 8 and the right
    // check text.
    std::optional<std::u16string> FileIdentifier() {
        const std::optional<Bytes> stored = FileBytes();
        if (!stored) return std::nullopt;
        EXPECT_EQ(stored->size(), 96u);
        if (stored->size() != 96) return std::u16string();
        const std::string key(settings::kStorageKey, sizeof(settings::kStorageKey) - 1);
        const Bytes plain = test::IndependentBlowfishDecrypt(key, *stored);
        const Bytes idCount = {32, 0, 0, 0, 0, 0, 0, 0};
        const Bytes checkCount = {8, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 8), idCount);
        EXPECT_EQ(Bytes(plain.begin() + 72, plain.begin() + 80), checkCount);
        std::u16string id, check;
        for (int i = 0; i < 32; ++i) id += static_cast<char16_t>(plain[8 + 2 * i] | (plain[9 + 2 * i] << 8));
        for (int i = 0; i < 8; ++i) check += static_cast<char16_t>(plain[80 + 2 * i] | (plain[81 + 2 * i] << 8));
        EXPECT_EQ(Narrow(check), Crc32Text(id));
        return id;
    }

    bool HasAttribute(const std::u16string& path, std::uint32_t bit) {
        std::uint64_t attributes = 0;
        return QueryFileAttributes(path.c_str(), &attributes) >= 0 && (attributes & bit) != 0;
    }

    std::u16string guid_, keyPath_, directory_, filePath_;
};

TEST_F(MachineIdStores, FirstRunCreatesTheKeyAndTheHiddenFileWithOneLowerCaseIdentifier) {
    const bool directoryExisted = ExpectDirectory(directory_.c_str()) >= 0;
    const std::u16string first = FreshFirstPart();
    ASSERT_EQ(first.size(), 32u);
    EXPECT_TRUE(IsLowerHex(first)) << Narrow(first);

    EXPECT_EQ(keyPath_, u"SOFTWARE\\Classes\\CLSID\\{" + guid_ + u"} ");
    EXPECT_EQ(RegistryValue(), first);
    EXPECT_EQ(RegistryValue(keyPath_.substr(0, keyPath_.size() - 1)), std::nullopt)
        << "the key's name ends with a blank";
    EXPECT_EQ(FileIdentifier(), first);
    EXPECT_EQ(filePath_, directory_ + guid_ + u".dat");
    if (test::KeepsHiddenAttribute()) {
        EXPECT_TRUE(HasAttribute(filePath_, kAttributeHidden));
        if (!directoryExisted) {
            EXPECT_TRUE(HasAttribute(directory_, kAttributeHidden));
        }
    }
}

TEST_F(MachineIdStores, SiblingIdentifierOfExactly32CharactersIsAdoptedInItsOwnCase) {
    const std::u16string mixedCase = u"0123456789ABCDEFabcdef0123456789";
    const std::u16string other = u"fedcba9876543210FEDCBA9876543210";
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, std::u16string>> siblings;
        std::optional<std::u16string> adopted;  // nullopt: a new one is generated
    };
    const Case cases[] = {
        {"version 9 only", {{9, mixedCase}}, mixedCase},
        {"version 10 before 9", {{10, other}, {9, mixedCase}}, other},
        {"empty value for 10, then 8", {{10, u""}, {8, mixedCase}}, mixedCase},
        {"31 characters for 10 count as absent", {{10, mixedCase.substr(1)}, {9, other}}, other},
        {"33 characters alone count as absent", {{10, mixedCase + u"0"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        RemoveStores();
        for (const auto& sibling : c.siblings) WriteRegistryValue(SiblingKey(sibling.first), u"MID", sibling.second);
        const std::u16string first = FreshFirstPart();
        if (c.adopted) {
            EXPECT_EQ(Narrow(first), Narrow(*c.adopted)) << c.name;
        } else {
            EXPECT_EQ(first.size(), 32u) << c.name;
            EXPECT_TRUE(IsLowerHex(first)) << c.name << ": " << Narrow(first);
        }
        EXPECT_EQ(RegistryValue(), first) << c.name;
        EXPECT_EQ(FileIdentifier(), first) << c.name;
    }
}

TEST_F(MachineIdStores, DeletedRegistryValueIsRestoredFromTheFile) {
    const std::u16string first = FreshFirstPart();
    test::DeleteMachineValue(keyPath_, u"data");
    ASSERT_EQ(RegistryValue(), std::nullopt);
    EXPECT_EQ(FreshFirstPart(), first);
    EXPECT_EQ(RegistryValue(), first);
}

TEST_F(MachineIdStores, DeletedFileAloneIsNotRecreatedWhileTheValueIsValid) {
    const std::u16string first = FreshFirstPart();
    ASSERT_EQ(DeleteFileAt(filePath_.c_str(), true), 0);
    EXPECT_EQ(FreshFirstPart(), first);
    EXPECT_EQ(FileBytes(), std::nullopt) << "the file is neither read nor written";
}

TEST_F(MachineIdStores, RegistryValueOfAnotherLengthIsReplacedByTheFilesOrANewIdentifier) {
    const std::u16string first = FreshFirstPart();
    WriteRegistryValue(keyPath_, u"data", first.substr(0, 31));
    EXPECT_EQ(FreshFirstPart(), first);
    EXPECT_EQ(RegistryValue(), first) << "the file's value is written over the registry's";

    // A damaged file counts as absent: a new identifier goes to both stores.
    WriteRegistryValue(keyPath_, u"data", first.substr(0, 31));
    Bytes damaged = *FileBytes();
    damaged[40] ^= 0x20;
    FileStream file;
    ASSERT_EQ(OpenFileStream(nullptr, file, filePath_.c_str(), FileDisposition::OpenExisting, FileAccess::Write,
                             FileShare::Read),
              0);
    ASSERT_EQ(file.WriteAt(0, damaged.data(), static_cast<std::uint32_t>(damaged.size()), nullptr), 0);
    file.Close();
    const std::u16string renewed = FreshFirstPart();
    EXPECT_EQ(renewed.size(), 32u);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(RegistryValue(), renewed);
    EXPECT_EQ(FileIdentifier(), renewed);
}

TEST_F(MachineIdStores, SecondCallInAProcessAnswersFromMemory) {
    MachineIdHandle manager;
    WideString first, second;
    ASSERT_EQ(manager->GetMachineIdParts(first, second), 0);
    RemoveStores();
    WideString again, secondAgain;
    ASSERT_EQ(manager->GetMachineIdParts(again, secondAgain), 0);
    EXPECT_EQ(Text(again), Text(first));
    EXPECT_EQ(Text(secondAgain), Text(second));
    EXPECT_EQ(RegistryValue(), std::nullopt) << "the registry is not touched";
    EXPECT_EQ(FileBytes(), std::nullopt);

    // Another handle in the same process shares the manager.
    MachineIdHandle other;
    EXPECT_EQ(other.Get(), manager.Get());
}

}  // namespace
}  // namespace qor
