#include "admin/dialogs/GroupConfFrm.h"

#include <array>

#include "admin/base/lang_names.h"
#include "admin/dialogs/allowed_dirs.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/model/group_conf.h"

namespace ZORASRV {
namespace {

constexpr std::array<TAccountSheet::TPage, TGroupConfForm::kPageCount> kPages = {{
    {kLangDirectoryRights_326, kLangRightsDirectoriesEachWithIts},
    {kLangIpAccess_327, kLangWhichClientAddressesThisAccount},
    {kLangVirtualDirectories_328, kLangFoldersShownInsideAccountS},
    {kLangVirtualLinks_329, kLangLinksAccountSDirectoriesThat},
    {kLangUploadAccess, kLangWhichFileNamesAccountMay},
}};

}  // namespace

TGroupConfForm::TGroupConfForm(QWidget* owner)
    : TAccountSheet(owner, "GroupConfFrm", kLangGroupSettings_387, kPages, [this] {
        // The folders the group's own rights name: each member reaches
        // them. A right on a member's home ("$(HOME)") names a folder that
        // differs from member to member; it lets every path pass.
        return TAccountListPages::TAllowedDirs{AllowedDirsOf(ListPages().DirAccess(), ""), "", true};
      }) {
  setMinimumSize(QSize(500, 300).expandedTo(minimumSizeHint()));
  resize(QSize(640, 420).expandedTo(minimumSize()));
}

void TGroupConfForm::LoadFromGroup(const TGroupConf& group) {
  ShowAccountName(group.name);
  ListPages().Load(group);
}

bool TGroupConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TGroupConfForm::SaveToGroup(TGroupConf& group) { ListPages().Save(group); }

}  // namespace ZORASRV
