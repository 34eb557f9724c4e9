#include "machineid/InstallationGuid.h"

#include "runtime/crypto/TextDigests.h"
#include "runtime/errors/QorException.h"
#include "runtime/format/Formatter.h"
#include "runtime/registry/RegKey.h"

namespace qor {
namespace {

// Every product that shares the stores starts from this text.
constexpr WideChar kDerivationText[] = u"ZunTRPlainHostTagBuilderUnit::deriveHostTags";
static_assert(sizeof(kDerivationText) / sizeof(WideChar) - 1 == 44, "the shared derivation text has 44 characters");

constexpr WideChar kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

WideString InstallationGuidFor(const std::uint32_t* installDate) {
    WideString text(kDerivationText);
    if (installDate != nullptr) {
        WideString date;
        ThrowOnFailure(FormatWide(date, u"%u", static_cast<unsigned>(*installDate)));
        ThrowOnFailure(text.Append(date));
    }
    const WideString digits = Md5HexOfText(text.Text(), text.Length());
    WideString guid;
    for (std::size_t i = 0; i < digits.Length(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) ThrowOnFailure(guid.AppendUnit(u'-'));
        WideChar c = digits[i];
        if (c >= u'a' && c <= u'f') c = static_cast<WideChar>(c - u'a' + u'A');
        ThrowOnFailure(guid.AppendUnit(c));
    }
    return guid;
}

WideString DeriveInstallationGuid() {
    RegKey key(regroot::kLocalMachine);
    if (IsWow64System()) key.SetView(RegistryView::Registry64);
    if (key.Open(kCurrentVersionKey) < 0) return InstallationGuidFor(nullptr);
    std::uint32_t date = 0;
    if (key.ReadUInt32(u"InstallDate", date) < 0) date = 0;
    return InstallationGuidFor(&date);
}

}  // namespace qor
