#include "admin/dialogs/ServerConfFrm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>
#include <array>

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
#include "admin/model/server_conf.h"
#include "platform/text/ipv4_pattern.h"
#include "ui_ServerConfFrm.h"

namespace ZORASRV {
namespace {

using Validator = TPropertyGrid::Validator;
using TPick = TPropertyGrid::TPick;

constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kMaxSeconds = 4294967;
constexpr uint32_t kNoCap = 4294967295u;
constexpr char kAllAddresses[] = "0.0.0.0";
constexpr char kRuleSeparator[] = ";";
constexpr char kTrafficSeparator[] = ";  ";

struct PageText {
  size_t node;
  size_t hint;
};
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
    &FileLogConf::log_system,  &FileLogConf::log_download,    &FileLogConf::log_upload,
    &FileLogConf::log_createdir, &FileLogConf::log_delete,    &FileLogConf::log_rename,
    &FileLogConf::log_command, &FileLogConf::log_reply,       &FileLogConf::log_morecommand,
    &FileLogConf::log_morereply,
};
constexpr size_t kFirstLogFlagCaption = kLangConnectionsLogins;
// The captions of the reply rows are consecutive in lang.xml, in reply order.
constexpr size_t kReplyCaption = kLangGreeting;

// An address row: its all-addresses text, or an address as the engine
// reads it alike everywhere (CheckIpv4Address); anything else is refused
// and the row keeps what it held.
Validator AddressValidator(size_t allText) {
  return [allText](std::string& value) -> std::optional<std::string> {
    if (TrimBlanks(value) == LangUtf8(allText)) {
      value = LangUtf8(allText);
      return std::nullopt;
    }
    return CheckIpv4Address(value);
  };
}

// The address announced in passive replies: a numeric address is checked
// as above; a host name is kept.
std::optional<std::string> ValidateOutIp(std::string& value) {
  if (value.empty() || value == LangUtf8(kLangListeningAddress_271)) return std::nullopt;
  value = TrimBlanks(value);
  if (value.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  return CheckIpv4Address(value);
}

// The addresses told the local address (an address pattern the engine
// reads, platform/text/ipv4_pattern.h); empty for none.
std::optional<std::string> ValidateIgnoreOutIp(std::string& value) {
  const std::string pattern = TrimBlanks(value);
  if (!pattern.empty() && !platform::text::IsExactIpv4Pattern(pattern))
    return LangUtf8(kLangAddressUpFourPartsJoined);
  value = pattern;
  return std::nullopt;
}

// Seconds to the millisecond, as the engine counts the transfer time-out:
// shown tidied (the number it will store), at most 4294967.295.
std::optional<std::string> ValidateMillisecondSeconds(std::string& value) {
  std::string seconds = value;
  if (std::optional<std::string> refusal = CheckDecimalNumber(seconds, kMaxSeconds)) return refusal;
  // The whole seconds are at most 4294967: only their milliseconds can go
  // past the largest.
  const size_t mark = seconds.find('.');
  std::string milliseconds = mark == std::string::npos ? std::string() : seconds.substr(mark + 1, 3);
  milliseconds.resize(3, '0');
  if (ParseUInt64(seconds) * 1000 + ParseUInt64(milliseconds) > kNoCap) return NumberAboveRefusal("4294967.295");
  value = MillisecondsToSecondsText(SecondsToMillisecondsText(seconds));
  return std::nullopt;
}

std::vector<std::string> AddressPickList(size_t allText) {
  std::vector<std::string> items{LangUtf8(allText)};
  ListLocalAddresses(items);
  return items;
}

std::string AddressToRow(const std::string& ip, size_t allText) {
  return ip == kAllAddresses ? LangUtf8(allText) : ip;
}

std::string RowToAddress(const std::string& row, size_t allText) {
  return row == LangUtf8(allText) ? kAllAddresses : row;
}

void ShowList(QListWidget* listBox, const std::vector<std::string>& items) {
  if (listBox == nullptr) return;
  listBox->clear();
  for (const std::string& item : items) listBox->addItem(ShownQ(item));
}

}  // namespace

TServerConfForm::TServerConfForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::ServerConfFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyLangFont(this);
  KeepFieldsOnOneLine(this);
  setWindowTitle(Lang(kLangServerSettings_236));
  ui_->ButtonOK->setText(Lang(kLangOk));
  ui_->ButtonCancel->setText(Lang(kLangCancel));
  KeepEnterInDialog(this, ui_->ButtonOK);
  QFont title = ui_->ConfTitleText->font();
  title.setBold(true);
  ui_->ConfTitleText->setFont(title);
  for (QListWidget* list : {ui_->IPAccessListBox, ui_->FreeFilesListBox, ui_->OutboundListBox, ui_->InboundListBox}) {
    list->setBackgroundRole(QPalette::Button);
  }
  ui_->OutboundLabel->setText(Lang(kLangOutboundDownloads));
  ui_->InboundLabel->setText(Lang(kLangInboundUploads));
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
  ShowPage(kGeneralPage);
  // Wide enough that the longest caption of any page shows whole: a
  // caption column takes at most three fifths of its grid.
  int captions = 0;
  for (int page = 0; page < kPageCount; ++page) {
    if (TPropertyGrid* grid = Grid(page)) captions = std::max(captions, grid->CaptionWidth());
  }
  const int wide = ui_->ConfTree->minimumWidth() + captions * 5 / 3 + 80;
  setMinimumSize(QSize(std::max(660, wide), 500).expandedTo(minimumSizeHint()));
  resize(QSize(720, 540).expandedTo(minimumSize()));
}

TServerConfForm::~TServerConfForm() = default;

void TServerConfForm::InitTree() {
  for (const PageText& page : kPages) ui_->ConfTree->addTopLevelItem(new QTreeWidgetItem({Lang(page.node)}));
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeChanged(item); });
}

void TServerConfForm::InitGeneralPage() {
  TPropertyGrid* g = ui_->GeneralListEditor;
  g->AddPickRow(LangUtf8(kLangServerType),
                {LangUtf8(kLangPlainFtp), LangUtf8(kLangExplicitSslAuth), LangUtf8(kLangImplicitSsl)});
  g->AddPickRow(LangUtf8(kLangListeningAddress_252), AddressPickList(kLangAllAddresses), TPick::kEditable, 15);
  g->AddTextRow(LangUtf8(kLangPort_254), 5);
  g->AddNumberRow(LangUtf8(kLangMaximumConnections_255), 10, kNoCap);
  g->AddNumberRow(LangUtf8(kLangMaximumConnectionsPerAddress_256), 10, kNoCap);
  g->AddNumberRow(LangUtf8(kLangFailedLoginsBeforeDisconnecting), 5, kNoCap);
  g->AddNumberRow(LangUtf8(kLangLoginTimeLimitSeconds), 5, kMaxSeconds);
  // Seconds with up to three decimals: "4294967.295" is the longest.
  g->AddTextRow(LangUtf8(kLangTransferTimeOutSeconds), 11);
  g->AddFlagRow(LangUtf8(kLangBlockServerServerTransfersFxp));
  g->AddFlagRow(LangUtf8(kLangShowPathsLowerCase));
  g->AddFlagRow(LangUtf8(kLangDeleteFilesTrash));
  g->AddButtonRow(LangUtf8(kLangWelcomeFile_263), [this](int) { EditWelcomeFile(); }, true);
  g->SetValidator(kIpRow, AddressValidator(kLangAllAddresses));
  g->SetValidator(kPortRow, PortValidator());
  g->SetValidator(kTransferTimeoutRow, ValidateMillisecondSeconds);
  g->SetValidator(kWelcomeRow, WelcomeRowValidator(this));
  KeepNamesAsTyped({qobject_cast<QLineEdit*>(g->Editor(kWelcomeRow))});
}

void TServerConfForm::InitIpAccessPage() {
  TPropertyGrid* g = ui_->IPAccessListEditor;
  g->AddButtonRow(LangUtf8(kLangRules_264), [this](int) { EditIpRules(); });
  g->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_265), {LangUtf8(kLangAllow), LangUtf8(kLangDeny)});
}

void TServerConfForm::InitPassivePage() {
  TPropertyGrid* g = ui_->PassiveListEditor;
  g->AddPickRow(LangUtf8(kLangPassiveListeningAddress), AddressPickList(kLangAddressControlConnection),
                TPick::kEditable, 15);
  // A passive port is a port as the listening one is: 0 would have the
  // engine hand out port 0 once a round (any port the system picks) and
  // the ports below 1024 after it.
  g->AddTextRow(LangUtf8(kLangFirstPassivePort), 5);
  g->AddTextRow(LangUtf8(kLangLastPassivePort), 5);
  g->AddPickRow(LangUtf8(kLangAddressAnnouncedClients), {LangUtf8(kLangListeningAddress_271)}, TPick::kEditable);
  g->AddTextRow(LangUtf8(kLangClientsToldLocalAddress), 20);
  g->SetValidator(kPasvIpRow, AddressValidator(kLangAddressControlConnection));
  g->SetValidator(kPortBeginRow, PortValidator());
  g->SetValidator(kPortEndRow, PortValidator());
  g->SetValidator(kOutIpRow, ValidateOutIp);
  g->SetValidator(kIgnoreOutIpRow, ValidateIgnoreOutIp);
}

void TServerConfForm::InitAntiHammerPage() {
  TPropertyGrid* g = ui_->AntiHammerListEditor;
  for (size_t caption : {kLangConnections_273, kLangWithinSeconds, kLangBlockSeconds})
    g->SetValue(g->AddNumberRow(LangUtf8(caption), 5, kMaxPort), "0");
}

void TServerConfForm::InitDirCachePage() {
  TPropertyGrid* g = ui_->DirCacheListEditor;
  for (size_t caption : {kLangMostCachedListings, kLangListingKeptSeconds})
    g->SetValue(g->AddNumberRow(LangUtf8(caption), 10, kMaxPort), "0");
}

void TServerConfForm::InitFreeFilesPage() {
  ui_->FreeFilesListEditor->AddButtonRow(LangUtf8(kLangFreeFiles_278), [this](int) { EditFreeFiles(); });
}

void TServerConfForm::InitTrafficPage() {
  TPropertyGrid* g = ui_->TrafficControlListEditor;
  g->SetFlagValue(g->AddFlagRow(LangUtf8(kLangEnabled)), false);
  g->AddButtonRow(LangUtf8(kLangOutboundDownloads), [this](int) { EditOutboundList(); });
  g->AddButtonRow(LangUtf8(kLangInboundUploads), [this](int) { EditInboundList(); });
}

void TServerConfForm::InitLogPage(TPropertyGrid* g, bool fileLog) {
  g->SetFlagValue(g->AddFlagRow(LangUtf8(kLangEnabled)), false);
  if (fileLog) {
    const int logFile = g->AddTextRow(LangUtf8(kLangLogFile));
    g->SetValidator(logFile, PathRowValidator());
    KeepNamesAsTyped({qobject_cast<QLineEdit*>(g->Editor(logFile))});
    int type = g->AddPickRow(LangUtf8(kLangNewLogFile),
                             {LangUtf8(kLangNeverOneFile), LangUtf8(kLangEveryDay), LangUtf8(kLangEveryWeek),
                              LangUtf8(kLangEveryMonth), LangUtf8(kLangEveryYear)});
    g->SetValue(type, LangUtf8(kLangEveryDay));
  }
  g->AddButtonRow(LangUtf8(kLangAddressRules),
                  [this, fileLog](int) { fileLog ? EditFileLogIps() : EditScreenLogIps(); });
  g->SetValue(g->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_265), {LangUtf8(kLangLog_12), LangUtf8(kLangDoNotLog)}),
              LangUtf8(kLangLog_12));
  for (size_t i = 0; i < kLogFlags.size(); ++i) {
    int row = g->AddFlagRow(LangUtf8(kFirstLogFlagCaption + i));
    g->SetFlagValue(row, i < 2);
  }
}

void TServerConfForm::InitReplyPage() {
  for (size_t i = 0; i < kReplyTextCount; ++i) ui_->ServerReplyListEditor->AddTextRow(LangUtf8(kReplyCaption + i));
}

void TServerConfForm::OnTreeChanged(QTreeWidgetItem* item) {
  int page = ui_->ConfTree->indexOfTopLevelItem(item);
  if (page < 0) return;
  ui_->Pages->setCurrentIndex(page);
  ui_->ConfTitleText->setText(Lang(kPages[page].node));
  setWindowTitle(Lang(kLangServerSettings_236) + " -> " + Lang(kPages[page].node));
  ui_->HintText->setText(Lang(kPages[page].hint));
  if (page == kDirCachePage || page == kReplyPage) Grid(page)->FocusValueColumn();
}

void TServerConfForm::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

int TServerConfForm::CurrentPageForTesting() const { return ui_->Pages->currentIndex(); }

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

QListWidget* TServerConfForm::ListBoxForTesting(int page, bool second) const {
  switch (page) {
    case kIpAccessPage: return ui_->IPAccessListBox;
    case kFreeFilesPage: return ui_->FreeFilesListBox;
    case kTrafficPage: return second ? ui_->InboundListBox : ui_->OutboundListBox;
    default: return nullptr;
  }
}

void TServerConfForm::LoadFromServer(const TServerConf& s) {
  TPropertyGrid* g = ui_->GeneralListEditor;
  g->SetValue(kTypeRow, ServerTypeToText(s.type));
  g->SetValue(kIpRow, AddressToRow(s.ip, kLangAllAddresses));
  g->SetValue(kPortRow, s.port);
  g->SetValue(kMaxConnsRow, s.maxconnections);
  g->SetValue(kMaxConnsPerIpRow, s.maxconns_perip);
  g->SetValue(kMaxLoginFailedRow, s.maxloginfailed);
  g->SetValue(kLoginTimeoutRow, s.logintimeout);
  transferTimeoutStored_ = s.transfertimeout;
  transferTimeoutShown_ = MillisecondsToSecondsText(s.transfertimeout);
  g->SetValue(kTransferTimeoutRow, transferTimeoutShown_);
  g->SetValue(kFxpRow, LangUtf8(s.FXPenable ? kLangNo : kLangYes));
  g->SetFlagValue(kLowerCaseRow, s.lowercasepath);
  g->SetFlagValue(kRecycleRow, s.deltorecylebin);
  g->SetValue(kWelcomeRow, s.welcomefile);

  ipRules_ = s.ipaccess.items;
  ui_->IPAccessListEditor->SetValue(kIpRulesRow, JoinItems(ipRules_, kRuleSeparator));
  ui_->IPAccessListEditor->SetValue(kDenyNoMatchRow, LangUtf8(s.ipaccess.deny_nomatch ? kLangDeny : kLangAllow));
  ShowList(ui_->IPAccessListBox, ipRules_);

  g = ui_->PassiveListEditor;
  g->SetValue(kPasvIpRow, AddressToRow(s.passivemode.ip, kLangAddressControlConnection));
  g->SetValue(kPortBeginRow, s.passivemode.port_begin);
  g->SetValue(kPortEndRow, s.passivemode.port_end);
  g->SetValue(kOutIpRow, s.passivemode.out_ip.empty() ? LangUtf8(kLangListeningAddress_271) : s.passivemode.out_ip);
  g->SetValue(kIgnoreOutIpRow, s.passivemode.ignoreout_ip);

  g = ui_->AntiHammerListEditor;
  g->SetValue(0, s.antihammer.connections);
  g->SetValue(1, s.antihammer.inseconds);
  g->SetValue(2, s.antihammer.blockseconds);

  ui_->DirCacheListEditor->SetValue(0, s.dircache.maxcachedlisting);
  ui_->DirCacheListEditor->SetValue(1, s.dircache.timeout);

  freeFiles_ = s.freefiles.items;
  ui_->FreeFilesListEditor->SetValue(0, JoinItems(freeFiles_, kRuleSeparator));
  ShowList(ui_->FreeFilesListBox, freeFiles_);

  g = ui_->TrafficControlListEditor;
  g->SetFlagValue(kTrafficEnableRow, s.trafficcontrol.enable);
  outboundItems_ = s.trafficcontrol.outbound;
  inboundItems_ = s.trafficcontrol.inbound;
  g->SetValue(kOutboundRow, JoinItems(outboundItems_, kTrafficSeparator));
  g->SetValue(kInboundRow, JoinItems(inboundItems_, kTrafficSeparator));
  ShowList(ui_->OutboundListBox, outboundItems_);
  ShowList(ui_->InboundListBox, inboundItems_);

  LoadLogPage(ui_->FileLogListEditor, true, s);
  LoadLogPage(ui_->ScreenLogListEditor, false, s);

  for (size_t i = 0; i < kReplyTextCount; ++i) {
    ui_->ServerReplyListEditor->SetValue(static_cast<int>(i), s.replies.texts[i]);
  }
}

void TServerConfForm::LoadLogPage(TPropertyGrid* g, bool fileLog, const TServerConf& s) {
  const FileLogConf& log = fileLog ? s.log.file_log : s.log.screen_log;
  int row = 0;
  g->SetFlagValue(row++, log.enable);
  if (fileLog) {
    g->SetValue(row++, s.log.logfile);
    g->SetValue(row++, LogFileTypeToText(s.log.logfiletype));
  }
  (fileLog ? fileLogIps_ : screenLogIps_) = log.logip;
  g->SetValue(row++, JoinItems(log.logip, kRuleSeparator));
  g->SetValue(row++, LangUtf8(log.log_nomatch ? kLangLog_12 : kLangDoNotLog));
  for (bool FileLogConf::*flag : kLogFlags) g->SetFlagValue(row++, log.*flag);
}

void TServerConfForm::SaveToServer(TServerConf& s) {
  TPropertyGrid* g = ui_->GeneralListEditor;
  s.type = TextToServerType(g->Value(kTypeRow));
  s.ip = RowToAddress(g->Value(kIpRow), kLangAllAddresses);
  s.port = g->Value(kPortRow);
  s.maxconnections = g->Value(kMaxConnsRow);
  s.maxconns_perip = g->Value(kMaxConnsPerIpRow);
  s.maxloginfailed = g->Value(kMaxLoginFailedRow);
  s.logintimeout = g->Value(kLoginTimeoutRow);
  // An untouched row gives back the stored text as it was read.
  const std::string transferTimeout = g->Value(kTransferTimeoutRow);
  s.transfertimeout =
      transferTimeout == transferTimeoutShown_ ? transferTimeoutStored_ : SecondsToMillisecondsText(transferTimeout);
  s.FXPenable = g->Value(kFxpRow) == LangUtf8(kLangNo);
  s.lowercasepath = g->FlagValue(kLowerCaseRow);
  s.deltorecylebin = g->FlagValue(kRecycleRow);
  s.welcomefile = g->Value(kWelcomeRow);

  s.ipaccess.items = ipRules_;
  s.ipaccess.deny_nomatch = ui_->IPAccessListEditor->Value(kDenyNoMatchRow) == LangUtf8(kLangDeny);

  g = ui_->PassiveListEditor;
  s.passivemode.ip = RowToAddress(g->Value(kPasvIpRow), kLangAddressControlConnection);
  s.passivemode.port_begin = g->Value(kPortBeginRow);
  s.passivemode.port_end = g->Value(kPortEndRow);
  std::string outIp = g->Value(kOutIpRow);
  s.passivemode.out_ip = outIp == LangUtf8(kLangListeningAddress_271) ? std::string() : TrimBlanks(outIp);
  s.passivemode.ignoreout_ip = g->Value(kIgnoreOutIpRow);

  g = ui_->AntiHammerListEditor;
  s.antihammer.connections = g->Value(0);
  s.antihammer.inseconds = g->Value(1);
  s.antihammer.blockseconds = g->Value(2);

  s.dircache.maxcachedlisting = ui_->DirCacheListEditor->Value(0);
  s.dircache.timeout = ui_->DirCacheListEditor->Value(1);

  s.freefiles.items = freeFiles_;

  s.trafficcontrol.enable = ui_->TrafficControlListEditor->FlagValue(kTrafficEnableRow);
  s.trafficcontrol.outbound = outboundItems_;
  s.trafficcontrol.inbound = inboundItems_;

  SaveLogPage(ui_->FileLogListEditor, true, s);
  SaveLogPage(ui_->ScreenLogListEditor, false, s);

  for (size_t i = 0; i < kReplyTextCount; ++i) {
    s.replies.texts[i] = SingleLine(ui_->ServerReplyListEditor->Value(static_cast<int>(i)));
  }
}

void TServerConfForm::SaveLogPage(TPropertyGrid* g, bool fileLog, TServerConf& s) {
  FileLogConf& log = fileLog ? s.log.file_log : s.log.screen_log;
  int row = 0;
  log.enable = g->FlagValue(row++);
  if (fileLog) {
    s.log.logfile = g->Value(row++);
    s.log.logfiletype = TextToLogFileType(g->Value(row++));
  }
  log.logip = fileLog ? fileLogIps_ : screenLogIps_;
  ++row;
  log.log_nomatch = g->Value(row++) == LangUtf8(kLangLog_12);
  for (bool FileLogConf::*flag : kLogFlags) log.*flag = g->FlagValue(row++);
}

bool TServerConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TServerConfForm::accept() {
  if (!PassiveRangeHolds()) return;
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

void TServerConfForm::EditIpRules() {
  EditRuleList(kLangIpAccessRules, kLangOneRulePerLineChecked_217, TOrderItemsForm::ValidateIpRule, ipRules_,
               ui_->IPAccessListBox, ui_->IPAccessListEditor, kIpRulesRow);
}

void TServerConfForm::EditFreeFiles() {
  EditRuleList(kLangFreeFiles_213, kLangOneFileNamePatternPer, TOrderItemsForm::ValidateNotEmpty, freeFiles_,
               ui_->FreeFilesListBox, ui_->FreeFilesListEditor, 0);
}

void TServerConfForm::EditFileLogIps() {
  EditRuleList(kLangFileLogAddressRules, kLangOneRulePerLineChecked_218, TOrderItemsForm::ValidateLogIpRule,
               fileLogIps_, nullptr, ui_->FileLogListEditor, kLogIpRow);
}

void TServerConfForm::EditScreenLogIps() {
  EditRuleList(kLangScreenLogAddressRules, kLangOneRulePerLineChecked_219, TOrderItemsForm::ValidateLogIpRule,
               screenLogIps_, nullptr, ui_->ScreenLogListEditor, kLogIpRow - 2);
}

void TServerConfForm::EditOutboundList() {
  EditBoundList(kLangOutboundTrafficLimits, outboundItems_, ui_->OutboundListBox, kOutboundRow);
}

void TServerConfForm::EditInboundList() {
  EditBoundList(kLangInboundTrafficLimits, inboundItems_, ui_->InboundListBox, kInboundRow);
}

void TServerConfForm::EditRuleList(size_t title, size_t hint, TOrderItemsForm::Validator validator,
                                   std::vector<std::string>& list, QListWidget* listBox, TPropertyGrid* grid,
                                   int row) {
  TOrderItemsForm form(this);
  form.Setup(LangUtf8(title), LangUtf8(hint), std::move(validator));
  form.SetItems(list);
  if (RunModal(form) != QDialog::Accepted) return;
  list = form.Items();
  ShowList(listBox, list);
  grid->SetValue(row, JoinItems(list, kRuleSeparator));
}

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
  if (value) g->SetValue(kWelcomeRow, *value);
}

}  // namespace ZORASRV
