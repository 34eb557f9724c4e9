// The state file reader: the file is fed to the XML parser in blocks, and
// each start tag that the record knows is applied to it. Loading merges into
// the record; it never clears the maps or resets the schedule itself.
#include "runtime/errors/QorException.h"
#include "runtime/strings/Compare.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "state/LenientNumber.h"
#include "state/StateFileIo.h"
#include "state/StateFileParser.h"
#include "state/StateStore.h"

namespace qor {

// The parser's context while one file is read.
class StateFileLoad {
public:
    explicit StateFileLoad(StateStore& store) noexcept : store_(store) {}

    static ResultCode OnStartElement(void* context, const WideChar* name, const WideChar* const* attributes) noexcept;

    // Set when the content held a value that cannot be taken (the element's
    // attribute was skipped); the load then reports malformed content.
    bool malformed = false;
    // What the record's caps left out; the next save writes the file
    // without it.
    std::size_t droppedRows = 0;
    std::size_t droppedUiActions = 0;
    // Set once an element of the record's has been taken.
    bool tookContent = false;

    // A moment the file did not give (no USAGE element, no such attribute, a
    // skipped value, or a file refused before it) would otherwise stay
    // "never", and the rewritten file would stop that cycle for good: it is
    // due now, as in a new state. The UI cycle only counts while UI actions
    // are on. Called once the parse has ended, however it ended.
    ResultCode MakeUnreadMomentsDue() noexcept;

private:
    ResultCode ApplyUsage(const WideChar* const* attributes) noexcept;
    ResultCode ApplyRegularMessage(const WideChar* const* attributes);
    ResultCode ApplyUiAction(const WideChar* const* attributes) noexcept;

    StateStore& store_;
    // The row being read, kept between elements so that each one reuses it.
    RegularMessageRow row_;
    bool tookNext_ = false;
    bool tookNextUi_ = false;
};

namespace {

// Reads of 64 KiB: a file at the row cap takes some twenty system calls
// instead of three hundred. The byte cap is a whole number of blocks.
constexpr std::uint32_t kBlockBytes = 64 * 1024;
static_assert(kMaxStateFileBytes % kBlockBytes == 0, "the byte cap must end a block");

// Element and attribute names match without regard to letter case, as
// CompareNoCase folds them. `expected` is upper-case ASCII, which folds to
// itself: an ASCII unit of the name matches it only as itself or as its lower
// case, and only a unit beyond ASCII needs the system's case table.
bool NameIs(const WideChar* name, const WideChar* expected) noexcept {
    for (std::size_t i = 0;; ++i) {
        const WideChar unit = name[i];
        if (unit == expected[i]) {
            if (unit == 0) return true;
            continue;
        }
        if (unit >= 0x80) return CompareNoCase(name, kToTerminator, expected, kToTerminator) == 0;
        if (unit < u'a' || unit > u'z' || unit - (u'a' - u'A') != expected[i]) return false;
    }
}

}  // namespace

ResultCode StateFileLoad::OnStartElement(void* context, const WideChar* name,
                                         const WideChar* const* attributes) noexcept {
    auto* load = static_cast<StateFileLoad*>(context);
    if (load == nullptr || name == nullptr) return 0;
    static const WideChar* const kNoAttributes[1] = {nullptr};
    if (attributes == nullptr) attributes = kNoAttributes;
    ResultCode r = 0;
    if (NameIs(name, u"USAGE"))
        r = load->ApplyUsage(attributes);
    else if (NameIs(name, u"REGULAR_MESSAGE"))
        r = CatchResult([&] { return load->ApplyRegularMessage(attributes); });
    else if (NameIs(name, u"UI_ACTION"))
        r = load->ApplyUiAction(attributes);
    else
        return 0;  // ROOT and anything else
    if (r >= 0) load->tookContent = true;
    return r;
}

ResultCode StateFileLoad::ApplyUsage(const WideChar* const* attributes) noexcept {
    for (const WideChar* const* a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        const WideChar* value = a[1];
        if (NameIs(a[0], u"NEXT_CONNECTION") || NameIs(a[0], u"NEXT_UI_CONNECTION")) {
            std::uint64_t moment = 0;
            // A negative moment cannot be taken: the attribute is skipped and
            // the load reports malformed content, so that initialisation
            // writes a sound file again.
            if (ReadUnsigned64(value, moment) < 0) {
                malformed = true;
                continue;
            }
            if (NameIs(a[0], u"NEXT_CONNECTION")) {
                store_.SetNextConnection(moment);
                tookNext_ = true;
            } else {
                store_.SetNextUiConnection(moment);
                tookNextUi_ = true;
            }
        } else if (NameIs(a[0], u"DELAY")) {
            store_.SetDelay(ReadSigned64(value));
        } else if (NameIs(a[0], u"UI_DELAY")) {
            (void)store_.TakeUiDelay(ReadSigned64(value));
        }
    }
    return 0;
}

ResultCode StateFileLoad::MakeUnreadMomentsDue() noexcept {
    const UnreadMoments due = UnreadMomentsDue(tookNext_, tookNextUi_, store_.UiDelay());
    if (!due.Any()) return 0;
    std::uint64_t now = 0;
    const ResultCode r = store_.Clock().LocalNow(now);
    if (r < 0) return r;
    if (due.nextConnectionDue) store_.SetNextConnection(now);
    if (due.nextUiConnectionDue) store_.SetNextUiConnection(now);
    return 0;
}

ResultCode StateFileLoad::ApplyRegularMessage(const WideChar* const* attributes) {
    RegularMessageRow& row = row_;
    row.Clear();
    std::int32_t count = 1;
    for (const WideChar* const* a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        const WideChar* value = a[1];
        ResultCode r = 0;
        if (NameIs(a[0], u"ELEMENT_COUNT")) {
            count = ReadSigned32(value);
        } else if (NameIs(a[0], u"APP_ID")) {
            r = row.applicationId.Assign(value);
        } else if (NameIs(a[0], u"LICENSE_TYPE")) {
            row.licenseType = ReadSigned32(value);
        } else if (NameIs(a[0], u"COMPONENTS")) {
            r = row.components.Assign(value);
        } else if (NameIs(a[0], u"PRODUCT_VERSION")) {
            r = row.productVersion.Assign(value);
        } else if (NameIs(a[0], u"LICENSE_EXPIRED")) {
            row.hasLicenseExpired = 1;
            row.licenseExpired = ReadSigned32(value) != 0 ? 1 : 0;
        }
        if (r < 0) return r;
    }
    const ResultCode r = store_.MergeRegularMessage(row, count);
    if (r != rc::kRowQueueFull) return r;
    ++droppedRows;
    return 0;
}

ResultCode StateFileLoad::ApplyUiAction(const WideChar* const* attributes) noexcept {
    std::int64_t epoch = 0;
    std::int16_t actionId = -1;
    for (const WideChar* const* a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        if (NameIs(a[0], u"EPOCH"))
            epoch = ReadSigned64(a[1]);
        else if (NameIs(a[0], u"ACTION_ID"))
            actionId = ReadSigned16(a[1]);
    }
    const UiActionMap& actions = store_.UiActions();
    const bool full = actions.size() >= kMaxUiActions && actions.find(epoch) == actions.end();
    const ResultCode r = store_.AddUiAction(epoch, actionId);
    if (r < 0) return r;
    if (r == 0 && full) ++droppedUiActions;
    return 0;  // switched off: ignored
}

ResultCode StateStore::LoadStateFile(const WideChar* path) noexcept {
    // The record is about to differ from what this process wrote last.
    image_.Forget();
    loadStoppedPartWay_ = false;
    if (path == nullptr) path = WideString::EmptyText();
    if (path != path_.Text()) {
        WideString given;
        ResultCode r = given.Assign(path);
        if (r < 0) return r;
        if (given != path_) path_ = std::move(given);
    }

    bool applied = false;
    ResultCode r = RecoverInterruptedSave(applied);
    if (r < 0) return r;
    FileStream file;
    r = OpenStateFile(file, path_, ApplyAccessList(), StateFileMode::Read);
    if (r < 0) return r;
    std::uint64_t size = 0;
    r = file.GetSize(&size);
    if (r < 0) return r;
    if (size == 0) {
        // A new state: the first regular cycle is due at once.
        std::uint64_t now = 0;
        r = Clock().LocalNow(now);
        if (r < 0) return r;
        nextConnection_ = now;
        r = file.Close();
        return r < 0 ? r : rc::kObjectNotFound;
    }

    StateFileLoad load(*this);
    StateFileParser parser;
    r = parser.Create(&load, &StateFileLoad::OnStartElement);
    if (r < 0) return r;

    struct LoadingFlag {
        bool& flag;
        explicit LoadingFlag(bool& f) noexcept : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loadingFlag(loading_);

    std::uint64_t fed = 0;
    bool cutShort = false;
    for (;;) {
        // Beyond the byte cap nothing more is read: the elements parsed so
        // far stay, everything after them is left out. A file that ends at
        // the cap is read to its end as any other.
        if (fed >= kMaxStateFileBytes && size > fed) {
            cutShort = true;
            r = 0;
            break;
        }
        // Each block is read into the parser's own buffer, which spares
        // copying the file once more.
        char* const block = parser.Buffer(kBlockBytes);
        if (block == nullptr) {
            r = rc::kOutOfMemory;
            break;
        }
        std::uint32_t got = 0;
        r = file.Read(block, kBlockBytes, &got);
        // End of file is the read that returns nothing; a short read is not.
        const bool final = r == rc::kEndOfData;
        if (final) {
            got = 0;
        } else if (r < 0) {
            break;
        }
        r = parser.ParseBuffer(got, final);
        fed += got;
        if (r < 0 || final) break;
    }
    parser.Release();
    const ResultCode closed = file.Close();
    if (cutShort || load.droppedRows != 0 || load.droppedUiActions != 0) {
        QOR_TRACE(u"load state file over its caps path=\"%s\": dropped rows=%u ui_actions=%u%s (caps rows=%u "
                  u"ui_actions=%u bytes=%u); the next save leaves them out",
                  path_.Text(), static_cast<unsigned>(load.droppedRows), static_cast<unsigned>(load.droppedUiActions),
                  cutShort ? u" and all after the byte cap" : u"", static_cast<unsigned>(kMaxRegularMessages),
                  static_cast<unsigned>(kMaxUiActions), static_cast<unsigned>(kMaxStateFileBytes));
    }
    const ResultCode due = load.MakeUnreadMomentsDue();
    NoteFileSchedule();
    loadStoppedPartWay_ = r < 0 && load.tookContent;
    if (r < 0) return r;
    if (closed < 0) return closed;
    if (due < 0) return due;
    return load.malformed ? rc::kMalformedContent : 0;
}

}  // namespace qor
