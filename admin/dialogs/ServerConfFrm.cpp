/*
 * Builds the server settings dialog. A tree of ten pages picks one of ten property grids, and each
 * grid row is bound through rows_ to a field of TServerConf with a load function and a save
 * function. LoadFromServer fills every bound row from a configuration, and SaveToServer writes
 * them back. A list row keeps its list in a member vector: the small list editors change that
 * vector, and the row shows it joined. Row validators refuse or tidy values as they are typed. OK
 * then checks two rules that span rows, the passive port range and the anti-hammer blocks, before
 * closing.
 */
#include "admin/dialogs/ServerConfFrm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <functional>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/local_addresses.h"
#include "admin/base/number_text.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/message_file_row.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/path_rows.h"
#include "admin/dialogs/property_grid.h"
#include "admin/dialogs/server_conf_texts.h"
#include "admin/dialogs/setting_rows.h"
#include "admin/model/server_conf.h"
#include "platform/text/ipv4_pattern.h"
#include "ui_ServerConfFrm.h"

namespace ZORASRV {
namespace {

using Validator = TPropertyGrid::Validator;
using TPick = TPropertyGrid::TPick;

// Largest port. It is also the cap of every ZeroNumberRow row.
constexpr uint32_t kMaxPort = 65535;
// The largest whole seconds whose milliseconds still fit in 32 bits: 4294967 × 1000 = 4294967000 ≤
// 4294967295.
constexpr uint32_t kMaxSeconds = 4294967;
// Largest 32-bit unsigned value. It caps the counts that have no smaller limit and the transfer
// time-out in milliseconds.
constexpr uint32_t kNoCap = 4294967295u;
// The stored address that the address rows show as their all-addresses caption.
constexpr char kAllAddresses[] = "0.0.0.0";
// Joins a list's items into its row text; the traffic lists use the wider separator on the next
// line.
constexpr char kRuleSeparator[] = ";";
constexpr char kTrafficSeparator[] = ";  ";

// The tree caption and the hint of one page, both language keys.
struct PageText {
  size_t node;
  size_t hint;
};
// Indexed by page number: OnTreeChanged uses the tree row index both as the stacked page index and
// as the index here, so this order must match the tree and the pages.
constexpr std::array<PageText, TServerConfForm::kPageCount> kPages = {{
    {kLangGeneral_237, kLangAddressPortServerListensIts},
    {kLangIpAccess_238, kLangWhichClientAddressesMayConnect},
    {kLangPassiveMode, kLangPortsAddressesPassiveDataConnections},
    {kLangAntiHammer, kLangClientsThatConnectTooOften},
    {kLangDirectoryCache, kLangDirectoryListingsKeptMemoryAnswer},
    {kLangFreeFiles_242, kLangListFreeFilesKeptWith},
    {kLangTrafficControl, kLangLimitsTrafficDirectoriesWithinPeriod},
    {kLangFileLogging, kLangActivityLogFileWhetherIt},
    {kLangScreenLogging, kLangWhatLiveLogThisProgram},
    {kLangServerReplies, kLangTextsServerSendsItsReplies},
}};

// The ten event flags of a log filter, in row order; their captions are
// consecutive in lang.xml, from kFirstLogFlagCaption on.
constexpr std::array<bool FileLogConf::*, 10> kLogFlags = {
    &FileLogConf::log_system,      &FileLogConf::log_download,  &FileLogConf::log_upload,  &FileLogConf::log_createdir,
    &FileLogConf::log_delete,      &FileLogConf::log_rename,    &FileLogConf::log_command, &FileLogConf::log_reply,
    &FileLogConf::log_morecommand, &FileLogConf::log_morereply,
};
// Flag row i shows the caption kFirstLogFlagCaption + i.
constexpr size_t kFirstLogFlagCaption = kLangConnectionsLogins;
// The captions of the reply rows are consecutive in lang.xml, in reply order.
constexpr size_t kReplyCaption = kLangGreeting;

// An address row: its all-addresses text, or an address as the engine
// reads it alike everywhere (CheckIpv4Address); anything else is refused
// and the row keeps what it held.
Validator AddressValidator(size_t allText) {
  // The caption, typed with blanks around it, is reset to its exact text so that RowToAddress
  // recognises it. Any other value goes to CheckIpv4Address, whose returned text is the refusal.
  return [allText](std::string& value) -> std::optional<std::string> {
    if (TrimBlanks(value) == LangUtf8(allText)) {
      value = LangUtf8(allText);
      return std::nullopt;
    }
    return CheckIpv4Address(value);
  };
}

// The address announced in passive replies (CheckAnnouncedHost); a row
// left empty announces the listening address.
std::optional<std::string> ValidateOutIp(std::string& value) {
  // A blank row becomes the caption, so the row never holds empty text; the save maps that caption
  // back to an empty field.
  if (TrimBlanks(value).empty()) value = LangUtf8(kLangListeningAddress_271);
  if (value == LangUtf8(kLangListeningAddress_271)) return std::nullopt;
  // Anything other than the caption must pass CheckAnnouncedHost, whose returned text is the
  // refusal.
  return CheckAnnouncedHost(value);
}

// The addresses told the local address (an address pattern the engine
// reads, platform/text/ipv4_pattern.h); empty for none.
std::optional<std::string> ValidateIgnoreOutIp(std::string& value) {
  const std::string pattern = TrimBlanks(value);
  // On refusal the value is left as typed; only an accepted pattern is written back trimmed.
  if (!pattern.empty() && !platform::text::IsExactIpv4Pattern(pattern)) return LangUtf8(kLangAddressUpFourPartsJoined);
  value = pattern;
  return std::nullopt;
}

// Seconds to the millisecond, as the engine counts the transfer time-out:
// shown tidied (the number it will store), at most 4294967.295.
std::optional<std::string> ValidateMillisecondSeconds(std::string& value) {
  std::string seconds = value;
  // Checks a decimal whose whole part is at most kMaxSeconds. It works on a copy, so a refused
  // value leaves the row as it was.
  if (std::optional<std::string> refusal = CheckDecimalNumber(seconds, kMaxSeconds)) return refusal;
  // The whole seconds are at most 4294967: only their milliseconds can go
  // past the largest.
  const size_t mark = seconds.find('.');
  // The fraction is cut to three digits and padded with zeros: "1.5" gives "500" and "2" gives
  // "000". So "4294967.296" makes 4294967000 + 296 = 4294967296, which is above kNoCap and
  // refused.
  std::string milliseconds = mark == std::string::npos ? std::string() : seconds.substr(mark + 1, 3);
  milliseconds.resize(3, '0');
  if (ParseUInt64(seconds) * 1000 + ParseUInt64(milliseconds) > kNoCap) return NumberAboveRefusal("4294967.295");
  // The round trip through milliseconds shows the value in the form the save will store.
  value = MillisecondsToSecondsText(SecondsToMillisecondsText(seconds));
  return std::nullopt;
}

std::vector<std::string> AddressPickList(size_t allText) {
  // The caption comes first and the local addresses are appended after it.
  std::vector<std::string> items{LangUtf8(allText)};
  ListLocalAddresses(items);
  return items;
}

std::string AddressToRow(const std::string& ip, size_t allText) { return ip == kAllAddresses ? LangUtf8(allText) : ip; }

std::string RowToAddress(const std::string& row, size_t allText) {
  return row == LangUtf8(allText) ? kAllAddresses : row;
}

// A number row up to 65535 showing "0" until a server is loaded.
int ZeroNumberRow(TPropertyGrid* grid, size_t caption, int maxLength) {
  const int row = grid->AddNumberRow(LangUtf8(caption), maxLength, kMaxPort);
  // Shows "0" until LoadFromServer replaces it.
  grid->SetValue(row, "0");
  return row;
}

void ShowList(QListWidget* listBox, const std::vector<std::string>& items) {
  // The log pages bind their address lists with no list box, so a null one only skips the display.
  if (listBox == nullptr) return;
  listBox->clear();
  for (const std::string& item : items) listBox->addItem(ShownQ(item));
}

}  // namespace

TServerConfForm::TServerConfForm(QWidget* owner) : TBaseDialog(owner), ui_(std::make_unique<Ui::ServerConfFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  setWindowTitle(Lang(kLangServerSettings_236));
  KeepEnterInDialog(this, ui_->ButtonOK);
  QFont title = ui_->ConfTitleText->font();
  title.setBold(true);
  ui_->ConfTitleText->setFont(title);
  // These list widgets show the lists; the lists are changed through the button rows of their
  // grids.
  for (QListWidget* list : {ui_->IPAccessListBox, ui_->FreeFilesListBox, ui_->OutboundListBox, ui_->InboundListBox}) {
    list->setBackgroundRole(QPalette::Button);
  }
  ui_->OutboundLabel->setText(Lang(kLangOutboundDownloads));
  ui_->InboundLabel->setText(Lang(kLangInboundUploads));
  // The tree is filled before ShowPage below, which selects one of its items.
  InitTree();
  InitGeneralPage();
  InitIpAccessPage();
  InitPassivePage();
  InitAntiHammerPage();
  InitDirCachePage();
  InitFreeFilesPage();
  InitTrafficPage();
  InitLogPage(ui_->FileLogListEditor, true);
  InitLogPage(ui_->ScreenLogListEditor, false);
  InitReplyPage();
  // Selecting the item raises currentItemChanged, so OnTreeChanged sets the stacked page, the
  // title and the hint.
  ShowPage(kGeneralPage);
  // Wide enough that the longest caption of any page shows whole: a
  // caption column takes at most three fifths of its grid.
  int captions = 0;
  // Grid returns null only for an index outside the pages, so the check holds for each of the ten
  // here.
  for (int page = 0; page < kPageCount; ++page) {
    if (TPropertyGrid* grid = Grid(page)) captions = std::max(captions, grid->CaptionWidth());
  }
  // Captions × 5/3 is a grid in which the captions take three fifths. For example, captions 240
  // wide and a tree 150 wide give 150 + 400 + 80 = 630, so the floor of 660 applies.
  const int wide = ui_->ConfTree->minimumWidth() + captions * 5 / 3 + 80;
  setMinimumSize(QSize(std::max(660, wide), 500).expandedTo(minimumSizeHint()));
  // Opens at 720 by 540 unless the minimum computed above is larger.
  resize(QSize(720, 540).expandedTo(minimumSize()));
}

TServerConfForm::~TServerConfForm() = default;

void TServerConfForm::InitTree() {
  // The tree's top-level items follow kPages, in the page order.
  for (const PageText& page : kPages) ui_->ConfTree->addTopLevelItem(new QTreeWidgetItem({Lang(page.node)}));
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeChanged(item); });
}

void TServerConfForm::InitGeneralPage() {
  TPropertyGrid* g = ui_->GeneralListEditor;
  // Mapped binds a row with a converter each way between the stored field and the row text.
  rows_.Mapped(
      g,
      RowAt(kTypeRow, g->AddPickRow(LangUtf8(kLangServerType), {LangUtf8(kLangPlainFtp), LangUtf8(kLangExplicitSslAuth),
                                                                LangUtf8(kLangImplicitSsl)})),
      &TServerConf::type, ServerTypeToText, TextToServerType);
  BindAddress(g,
              RowAt(kIpRow, g->AddPickRow(LangUtf8(kLangListeningAddress_252), AddressPickList(kLangAllAddresses),
                                          TPick::kEditable, 15)),
              &TServerConf::ip, kLangAllAddresses);
  // The port is a text row, not a number row; PortValidator, set below, checks it.
  rows_.Text(g, RowAt(kPortRow, g->AddTextRow(LangUtf8(kLangPort_254), 5)), &TServerConf::port);
  rows_.Text(g, RowAt(kMaxConnsRow, g->AddNumberRow(LangUtf8(kLangMaximumConnections_255), 10, kNoCap)),
             &TServerConf::maxconnections);
  rows_.Text(g, RowAt(kMaxConnsPerIpRow, g->AddNumberRow(LangUtf8(kLangMaximumConnectionsPerAddress_256), 10, kNoCap)),
             &TServerConf::maxconns_perip);
  rows_.Text(g, RowAt(kMaxLoginFailedRow, g->AddNumberRow(LangUtf8(kLangFailedLoginsBeforeDisconnecting), 5, kNoCap)),
             &TServerConf::maxloginfailed);
  // Capped at kMaxSeconds, like the whole seconds of the transfer time-out.
  rows_.Text(g, RowAt(kLoginTimeoutRow, g->AddNumberRow(LangUtf8(kLangLoginTimeLimitSeconds), 5, kMaxSeconds)),
             &TServerConf::logintimeout);
  // Seconds with up to three decimals: "4294967.295" is the longest. The
  // engine counts milliseconds; an untouched row gives back the stored
  // text as it was read.
  rows_.Bind(
      g, RowAt(kTransferTimeoutRow, g->AddTextRow(LangUtf8(kLangTransferTimeOutSeconds), 11)),
      [this](TPropertyGrid& grid, int row, const TServerConf& s) {
        // Keeps the stored milliseconds text and the seconds text shown for it, so that the save
        // can tell whether the row was changed.
        transferTimeoutStored_ = s.transfertimeout;
        transferTimeoutShown_ = MillisecondsToSecondsText(s.transfertimeout);
        grid.SetValue(row, transferTimeoutShown_);
      },
      [this](const TPropertyGrid& grid, int row, TServerConf& s) {
        const std::string shown = grid.Value(row);
        // An untouched row saves the stored text as it was read, with no re-conversion; only a
        // changed row, such as "1.5" typed, is converted back to milliseconds text.
        s.transfertimeout = shown == transferTimeoutShown_ ? transferTimeoutStored_ : SecondsToMillisecondsText(shown);
      });
  // The row blocks server-to-server transfers: on when FXP is off.
  rows_.Mapped(
      g, RowAt(kFxpRow, g->AddFlagRow(LangUtf8(kLangBlockServerServerTransfersFxp))), &TServerConf::FXPenable,
      [](bool fxp) { return LangUtf8(fxp ? kLangNo : kLangYes); },
      [](const std::string& row) { return row == LangUtf8(kLangNo); });
  rows_.Flag(g, RowAt(kLowerCaseRow, g->AddFlagRow(LangUtf8(kLangShowPathsLowerCase))), &TServerConf::lowercasepath);
  rows_.Flag(g, RowAt(kRecycleRow, g->AddFlagRow(LangUtf8(kLangDeleteFilesTrash))), &TServerConf::deltorecylebin);
  rows_.Text(g,
             RowAt(kWelcomeRow, g->AddButtonRow(
                                    LangUtf8(kLangWelcomeFile_263), [this](int) { EditWelcomeFile(); }, true)),
             &TServerConf::welcomefile);
  // The validators are attached after all the rows exist, addressed by their row constants.
  g->SetValidator(kIpRow, AddressValidator(kLangAllAddresses));
  g->SetValidator(kPortRow, PortValidator());
  g->SetValidator(kTransferTimeoutRow, ValidateMillisecondSeconds);
  g->SetValidator(kWelcomeRow, WelcomeRowValidator());
  KeepNamesAsTyped({qobject_cast<QLineEdit*>(g->Editor(kWelcomeRow))});
}

template <typename Field>
void TServerConfForm::BindAddress(TPropertyGrid* grid, int added, Field field, size_t allText) {
  rows_.Mapped(
      grid, added, field, [allText](const std::string& ip) { return AddressToRow(ip, allText); },
      [allText](const std::string& row) { return RowToAddress(row, allText); });
}

template <typename Field>
void TServerConfForm::BindList(TPropertyGrid* grid, int added, Field field, std::vector<std::string>& copy,
                               QListWidget* listBox, const char* separator) {
  // The load copies the field into copy, a member vector, shows it joined in the row and lists it
  // in listBox. The save writes copy back and ignores the row text. A list therefore changes only
  // through copy, which the Edit methods replace, so copy must outlive the form.
  rows_.Bind(
      grid, added,
      [&copy, field, listBox, separator](TPropertyGrid& g, int row, const TServerConf& s) {
        // std::invoke accepts both the member pointers and the accessor lambdas passed as field.
        copy = std::invoke(field, s);
        g.SetValue(row, JoinItems(copy, separator));
        ShowList(listBox, copy);
      },
      [&copy, field](const TPropertyGrid&, int, TServerConf& s) { std::invoke(field, s) = copy; });
}

void TServerConfForm::InitIpAccessPage() {
  TPropertyGrid* g = ui_->IPAccessListEditor;
  BindList(
      g, RowAt(kIpRulesRow, g->AddButtonRow(LangUtf8(kLangRules_264), [this](int) { EditIpRules(); })),
      [](auto& s) -> auto& { return s.ipaccess.items; }, ipRules_, ui_->IPAccessListBox, kRuleSeparator);
  // The deny flag is shown as Allow or Deny; any row text other than Deny saves false.
  rows_.Mapped(
      g,
      RowAt(kDenyNoMatchRow,
            g->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_265), {LangUtf8(kLangAllow), LangUtf8(kLangDeny)})),
      [](auto& s) -> auto& { return s.ipaccess.deny_nomatch; },
      [](bool deny) { return LangUtf8(deny ? kLangDeny : kLangAllow); },
      [](const std::string& row) { return row == LangUtf8(kLangDeny); });
}

void TServerConfForm::InitPassivePage() {
  TPropertyGrid* g = ui_->PassiveListEditor;
  BindAddress(
      g,
      RowAt(kPasvIpRow, g->AddPickRow(LangUtf8(kLangPassiveListeningAddress),
                                      AddressPickList(kLangAddressControlConnection), TPick::kEditable, 15)),
      [](auto& s) -> auto& { return s.passivemode.ip; }, kLangAddressControlConnection);
  // A passive port is a port as the listening one is: 0 would have the
  // engine hand out port 0 once a round (any port the system picks) and
  // the ports below 1024 after it.
  rows_.Text(
      g, RowAt(kPortBeginRow, g->AddTextRow(LangUtf8(kLangFirstPassivePort), 5)),
      [](auto& s) -> auto& { return s.passivemode.port_begin; });
  rows_.Text(
      g, RowAt(kPortEndRow, g->AddTextRow(LangUtf8(kLangLastPassivePort), 5)),
      [](auto& s) -> auto& { return s.passivemode.port_end; });
  // No address announced: the listening address.
  rows_.Mapped(
      g,
      RowAt(kOutIpRow, g->AddPickRow(LangUtf8(kLangAddressAnnouncedClients), {LangUtf8(kLangListeningAddress_271)},
                                     TPick::kEditable)),
      [](auto& s) -> auto& { return s.passivemode.out_ip; },
      [](const std::string& ip) { return ip.empty() ? LangUtf8(kLangListeningAddress_271) : ip; },
      [](const std::string& row) {
        // Saved trimmed. The caption saves as empty, which the load shows as the caption again, so
        // an empty field round-trips.
        return row == LangUtf8(kLangListeningAddress_271) ? std::string() : TrimBlanks(row);
      });
  rows_.Text(
      g, RowAt(kIgnoreOutIpRow, g->AddTextRow(LangUtf8(kLangClientsToldLocalAddress), 20)),
      [](auto& s) -> auto& { return s.passivemode.ignoreout_ip; });
  g->SetValidator(kPasvIpRow, AddressValidator(kLangAddressControlConnection));
  // Each port is checked alone; their order is checked at OK by PassiveRangeHolds.
  g->SetValidator(kPortBeginRow, PortValidator());
  g->SetValidator(kPortEndRow, PortValidator());
  g->SetValidator(kOutIpRow, ValidateOutIp);
  g->SetValidator(kIgnoreOutIpRow, ValidateIgnoreOutIp);
}

void TServerConfForm::InitAntiHammerPage() {
  TPropertyGrid* g = ui_->AntiHammerListEditor;
  // All six counts show "0" until loaded and take at most 5 digits, up to 65535.
  rows_.Text(
      g, RowAt(kConnectionsRow, ZeroNumberRow(g, kLangConnections_273, 5)),
      [](auto& s) -> auto& { return s.antihammer.connections; });
  rows_.Text(
      g, RowAt(kInSecondsRow, ZeroNumberRow(g, kLangWithinSeconds, 5)),
      [](auto& s) -> auto& { return s.antihammer.inseconds; });
  rows_.Text(
      g, RowAt(kBlockSecondsRow, ZeroNumberRow(g, kLangBlockSeconds, 5)),
      [](auto& s) -> auto& { return s.antihammer.blockseconds; });
  rows_.Text(
      g, RowAt(kFailedLoginsRow, ZeroNumberRow(g, kLangRefusedLogins, 5)),
      [](auto& s) -> auto& { return s.antihammer.failedlogins; });
  rows_.Text(
      g, RowAt(kFailedInSecondsRow, ZeroNumberRow(g, kLangRefusedLoginsWithinSeconds, 5)),
      [](auto& s) -> auto& { return s.antihammer.failedinseconds; });
  rows_.Text(
      g, RowAt(kFailedBlockSecondsRow, ZeroNumberRow(g, kLangBlockSecondsAfterRefusedLogins, 5)),
      [](auto& s) -> auto& { return s.antihammer.failedblockseconds; });
}

void TServerConfForm::InitDirCachePage() {
  TPropertyGrid* g = ui_->DirCacheListEditor;
  // These two rows take no row constant: nothing here reads them by index later.
  rows_.Text(
      g, ZeroNumberRow(g, kLangMostCachedListings, 10), [](auto& s) -> auto& { return s.dircache.maxcachedlisting; });
  rows_.Text(
      g, ZeroNumberRow(g, kLangListingKeptSeconds, 10), [](auto& s) -> auto& { return s.dircache.timeout; });
}

void TServerConfForm::InitFreeFilesPage() {
  TPropertyGrid* g = ui_->FreeFilesListEditor;
  // Free files are rules joined with ";" and listed in their own list box, like the IP access
  // rules.
  BindList(
      g, g->AddButtonRow(LangUtf8(kLangFreeFiles_278), [this](int) { EditFreeFiles(); }),
      [](auto& s) -> auto& { return s.freefiles.items; }, freeFiles_, ui_->FreeFilesListBox, kRuleSeparator);
}

void TServerConfForm::InitTrafficPage() {
  TPropertyGrid* g = ui_->TrafficControlListEditor;
  const int enable = RowAt(kTrafficEnableRow, g->AddFlagRow(LangUtf8(kLangEnabled)));
  // Shown off until a server is loaded.
  g->SetFlagValue(enable, false);
  rows_.Flag(
      g, enable, [](auto& s) -> auto& { return s.trafficcontrol.enable; });
  // The traffic lists are joined with kTrafficSeparator and edited by TBoundItemsForm through
  // EditBoundList.
  BindList(
      g, RowAt(kOutboundRow, g->AddButtonRow(LangUtf8(kLangOutboundDownloads), [this](int) { EditOutboundList(); })),
      [](auto& s) -> auto& { return s.trafficcontrol.outbound; }, outboundItems_, ui_->OutboundListBox,
      kTrafficSeparator);
  BindList(
      g, RowAt(kInboundRow, g->AddButtonRow(LangUtf8(kLangInboundUploads), [this](int) { EditInboundList(); })),
      [](auto& s) -> auto& { return s.trafficcontrol.inbound; }, inboundItems_, ui_->InboundListBox, kTrafficSeparator);
}

void TServerConfForm::InitLogPage(TPropertyGrid* g, bool fileLog) {
  // One accessor picks the file log or the screen log section, so the rest of the page binds alike
  // for both.
  const auto log = [fileLog](auto& s) -> auto& { return fileLog ? s.log.file_log : s.log.screen_log; };
  // Each log has its own row constants for the rows read later by index.
  const int enable =
      RowAt(fileLog ? int{kLogEnableRow} : int{kScreenLogEnableRow}, g->AddFlagRow(LangUtf8(kLangEnabled)));
  g->SetFlagValue(enable, false);
  rows_.Flag(
      g, enable, [log](auto& s) -> auto& { return log(s).enable; });
  if (fileLog) {
    const int logFile = rows_.Text(
        g, RowAt(kLogFileRow, g->AddTextRow(LangUtf8(kLangLogFile))), [](auto& s) -> auto& { return s.log.logfile; });
    // Only the file log has a file row, checked as a path.
    g->SetValidator(logFile, PathRowValidator());
    KeepNamesAsTyped({qobject_cast<QLineEdit*>(g->Editor(logFile))});
    const int type = rows_.Mapped(
        g,
        RowAt(kLogFileTypeRow,
              g->AddPickRow(LangUtf8(kLangNewLogFile),
                            {LangUtf8(kLangNeverOneFile), LangUtf8(kLangEveryDay), LangUtf8(kLangEveryWeek),
                             LangUtf8(kLangEveryMonth), LangUtf8(kLangEveryYear)})),
        [](auto& s) -> auto& { return s.log.logfiletype; }, LogFileTypeToText, TextToLogFileType);
    // Shows every day until a server is loaded.
    g->SetValue(type, LangUtf8(kLangEveryDay));
  }
  BindList(
      g,
      RowAt(fileLog ? int{kLogIpRow} : int{kScreenLogIpRow},
            g->AddButtonRow(LangUtf8(kLangAddressRules),
                            [this, fileLog](int) { fileLog ? EditFileLogIps() : EditScreenLogIps(); })),
      [log](auto& s) -> auto& { return log(s).logip; }, fileLog ? fileLogIps_ : screenLogIps_, nullptr, kRuleSeparator);
  const int noMatch =
      RowAt(fileLog ? int{kLogNoMatchRow} : int{kScreenLogNoMatchRow},
            g->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_265), {LangUtf8(kLangLog_12), LangUtf8(kLangDoNotLog)}));
  // Shows Log until a server is loaded; any row text other than Log saves false.
  g->SetValue(noMatch, LangUtf8(kLangLog_12));
  rows_.Mapped(
      g, noMatch, [log](auto& s) -> auto& { return log(s).log_nomatch; },
      [](bool logged) { return LangUtf8(logged ? kLangLog_12 : kLangDoNotLog); },
      [](const std::string& row) { return row == LangUtf8(kLangLog_12); });
  // One flag row per kLogFlags entry. The first two, log_system and log_download, are shown on
  // before loading and the rest off.
  for (size_t i = 0; i < kLogFlags.size(); ++i) {
    const int row = g->AddFlagRow(LangUtf8(kFirstLogFlagCaption + i));
    g->SetFlagValue(row, i < 2);
    rows_.Flag(
        g, row, [ log, flag = kLogFlags[i] ](auto& s) -> auto& { return log(s).*flag; });
  }
}

void TServerConfForm::InitReplyPage() {
  TPropertyGrid* g = ui_->ServerReplyListEditor;
  // Reply captions run consecutively from kReplyCaption. Each text is shown as stored and saved as
  // a single line by SingleLine.
  for (size_t i = 0; i < kReplyTextCount; ++i) {
    rows_.Mapped(
        g, g->AddTextRow(LangUtf8(kReplyCaption + i)), [i](auto& s) -> auto& { return s.replies.texts[i]; },
        [](const std::string& text) { return text; }, [](const std::string& row) { return SingleLine(row); });
  }
}

void TServerConfForm::OnTreeChanged(QTreeWidgetItem* item) {
  // The top-level index is both the stacked page index and the kPages index; an item that is not
  // top-level gives -1 and is ignored.
  int page = ui_->ConfTree->indexOfTopLevelItem(item);
  if (page < 0) return;
  ui_->Pages->setCurrentIndex(page);
  ui_->ConfTitleText->setText(Lang(kPages[page].node));
  // The window title names the page, for example the settings caption, then " -> ", then the page
  // caption.
  setWindowTitle(Lang(kLangServerSettings_236) + " -> " + Lang(kPages[page].node));
  ui_->HintText->setText(Lang(kPages[page].hint));
  if (page == kDirCachePage || page == kReplyPage) Grid(page)->FocusValueColumn();
}

void TServerConfForm::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

int TServerConfForm::CurrentPageForTesting() const { return ui_->Pages->currentIndex(); }

// Null for any index outside the ten pages, which the constructor's width loop checks for.
TPropertyGrid* TServerConfForm::Grid(int page) const {
  switch (page) {
    case kGeneralPage: return ui_->GeneralListEditor;
    case kIpAccessPage: return ui_->IPAccessListEditor;
    case kPassivePage: return ui_->PassiveListEditor;
    case kAntiHammerPage: return ui_->AntiHammerListEditor;
    case kDirCachePage: return ui_->DirCacheListEditor;
    case kFreeFilesPage: return ui_->FreeFilesListEditor;
    case kTrafficPage: return ui_->TrafficControlListEditor;
    case kFileLogPage: return ui_->FileLogListEditor;
    case kScreenLogPage: return ui_->ScreenLogListEditor;
    case kReplyPage: return ui_->ServerReplyListEditor;
    default: return nullptr;
  }
}

// Only the pages with list widgets give one; the traffic page has two, chosen by second.
QListWidget* TServerConfForm::ListBoxForTesting(int page, bool second) const {
  switch (page) {
    case kIpAccessPage: return ui_->IPAccessListBox;
    case kFreeFilesPage: return ui_->FreeFilesListBox;
    case kTrafficPage: return second ? ui_->InboundListBox : ui_->OutboundListBox;
    default: return nullptr;
  }
}

// Loads every bound row from the configuration, including the member list copies.
void TServerConfForm::LoadFromServer(const TServerConf& server) { rows_.Load(server); }

// Writes every bound row back; list fields come from the member copies, not from the row text.
void TServerConfForm::SaveToServer(TServerConf& server) { rows_.Save(server); }

bool TServerConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TServerConfForm::accept() {
  // The port range is checked first. Each check shows its page, a message and focuses the row to
  // change, so at most one problem is reported per OK.
  if (!PassiveRangeHolds() || !BrakesHold()) return;
  QDialog::accept();
}

bool TServerConfForm::PassiveRangeHolds() {
  const TPropertyGrid* g = ui_->PassiveListEditor;
  // The rows hold what they accepted: digits, or a stored value.
  if (ParseUInt32(g->Value(kPortBeginRow)) <= ParseUInt32(g->Value(kPortEndRow))) return true;
  ShowPage(kPassivePage);
  ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangFirstPassivePortAboveLast), TBoxIcon::kError);
  g->Editor(kPortEndRow)->setFocus();
  return false;
}

bool TServerConfForm::BrakesHold() {
  const TPropertyGrid* g = ui_->AntiHammerListEditor;
  for (const auto& [count, block] : {std::pair{kConnectionsRow, kBlockSecondsRow},
                                    std::pair{kFailedLoginsRow, kFailedBlockSecondsRow}}) {
    // A row holds what it accepted: digits, or a stored value.
    if (ParseUInt32(g->Value(count)) == 0 || ParseUInt32(g->Value(block)) != 0) continue;
    ShowPage(kAntiHammerPage);
    ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangBrakeThatBlocksAtLeast), TBoxIcon::kError);
    g->Editor(block)->setFocus();
    return false;
  }
  return true;
}

void TServerConfForm::EditIpRules() {
  EditRuleList(kLangIpAccessRules, kLangOneRulePerLineChecked_217, TOrderItemsForm::ValidateIpRule, ipRules_,
               ui_->IPAccessListBox, ui_->IPAccessListEditor, kIpRulesRow);
}

void TServerConfForm::EditFreeFiles() {
  EditRuleList(kLangFreeFiles_213, kLangOneFileNamePatternPer, TOrderItemsForm::ValidateNotEmpty, freeFiles_,
               ui_->FreeFilesListBox, ui_->FreeFilesListEditor, kFreeFilesRow);
}

void TServerConfForm::EditFileLogIps() {
  EditRuleList(kLangFileLogAddressRules, kLangOneRulePerLineChecked_218, TOrderItemsForm::ValidateLogIpRule,
               fileLogIps_, nullptr, ui_->FileLogListEditor, kLogIpRow);
}

void TServerConfForm::EditScreenLogIps() {
  EditRuleList(kLangScreenLogAddressRules, kLangOneRulePerLineChecked_219, TOrderItemsForm::ValidateLogIpRule,
               screenLogIps_, nullptr, ui_->ScreenLogListEditor, kScreenLogIpRow);
}

void TServerConfForm::EditOutboundList() {
  EditBoundList(kLangOutboundTrafficLimits, outboundItems_, ui_->OutboundListBox, kOutboundRow);
}

void TServerConfForm::EditInboundList() {
  EditBoundList(kLangInboundTrafficLimits, inboundItems_, ui_->InboundListBox, kInboundRow);
}

// Works on the member list shared with BindList. Cancel leaves the list and the row as they were.
// On OK the list, its list box and the joined row text are all updated, and the save reads the
// list.
void TServerConfForm::EditRuleList(size_t title, size_t hint, TOrderItemsForm::Validator validator,
                                   std::vector<std::string>& list, QListWidget* listBox, TPropertyGrid* grid, int row) {
  TOrderItemsForm form(this);
  form.Setup(LangUtf8(title), LangUtf8(hint), std::move(validator));
  form.SetItems(list);
  if (RunModal(form) != QDialog::Accepted) return;
  list = form.Items();
  ShowList(listBox, list);
  grid->SetValue(row, JoinItems(list, kRuleSeparator));
}

// Like EditRuleList, with the traffic editor and kTrafficSeparator; the row written always belongs
// to the traffic grid.
void TServerConfForm::EditBoundList(size_t caption, std::vector<std::string>& list, QListWidget* listBox, int row) {
  TBoundItemsForm form(this);
  form.setWindowTitle(Lang(caption));
  form.SetItems(list);
  if (RunModal(form) != QDialog::Accepted) return;
  list = form.Items();
  ShowList(listBox, list);
  ui_->TrafficControlListEditor->SetValue(row, JoinItems(list, kTrafficSeparator));
}

void TServerConfForm::EditWelcomeFile() {
  TPropertyGrid* g = ui_->GeneralListEditor;
  std::optional<std::string> value = EditMessageFileRow(this, LangUtf8(kLangWelcomeFile_263), g->Value(kWelcomeRow));
  // An empty result leaves the row as it was.
  if (value) g->SetValue(kWelcomeRow, *value);
}

}  // namespace ZORASRV
