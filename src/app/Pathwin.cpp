/*
 * Builds the directory scan dialog, plus helpers it shares with another dialog: reading and
 * writing the read-tags choice, proposing a volume label, and a show sequence that opens the
 * folder browser. On show, BrowseOnceShown opens the browse after the show has finished and then
 * starts the timer. The timer's first tick, through CloseWhenNothingChosen, cancels the dialog if
 * the directory edit is still empty. The tag choice is loaded in the constructor and stored when
 * the form is destroyed. ScanDirectoryCommand runs the dialog modally and starts the scan only on
 * OK.
 */
#include "app/Pathwin.h"

#include <QPointer>
#include <filesystem>

#include "app/Main.h"
#include "forms/Formtext.h"
#include "forms/QorLocale.h"
#include "platform/Drives.h"
#include "platform/Registry.h"

using formtext::LabelFor;
using formtext::Localised;
using formtext::Named;

namespace {

constexpr const char* kMusdexKey = "Software\\VodAvireved\\Musdex";

}  // namespace

bool LoadReadID3() {
  try {
    platform::Registry reg;
    // A missing key, an unreadable value and any other exception all give true, the ticked
    // default.
    if (!reg.OpenKey(kMusdexKey, false)) return true;
    try {
      return reg.ReadBool("ReadID3");
    } catch (const platform::RegistryError&) {
      return true;
    }
  } catch (const std::exception&) {
    return true;
  }
}

void StoreReadID3(bool readTags) {
  try {
    platform::Registry reg;
    if (reg.OpenKey(kMusdexKey, true)) reg.WriteBool("ReadID3", readTags);
  } catch (const std::exception&) {
    // The choice is a convenience; a failed write is not reported.
  }
}

bool ProposedPathLabel(const std::string& directory, std::string& label) {
  std::error_code ec;
  // Only a non-empty absolute path to an existing directory is accepted. The error_code overload
  // reports failure instead of throwing.
  if (directory.empty() || directory.front() != '/' || !std::filesystem::is_directory(directory, ec))
    return false;
  label = platform::VolumeLabelOf(directory);
  return true;
}

QTimer* CheckTimer(classlib::TForm& form, std::function<void()> handler) {
  auto* timer = Named(new QTimer(&form), "Timer");
  // The timer is made but not started; BrowseOnceShown starts it after the browse.
  timer->setInterval(200);
  QObject::connect(timer, &QTimer::timeout, &form, [&form, handler] { classlib::Guarded(&form, handler); });
  return timer;
}

void BrowseOnceShown(classlib::TForm& form, kit::TCustomComboEdit* edit, QTimer* timer) {
  // The browse runs its own modal loop, during which the form could be destroyed. The QPointer is
  // therefore checked before the browse and again after it.
  QPointer<QWidget> alive(&form);
  // A zero-delay single shot runs once the show event has finished, not inside it.
  QTimer::singleShot(0, &form, [&form, alive, edit, timer] {
    if (!alive || !form.Visible()) return;
    classlib::Guarded(&form, [&] { edit->DoClick(); });
    if (alive) timer->start();
  });
}

void CloseWhenNothingChosen(classlib::TForm& form, QTimer* timer, const QString& chosen) {
  // The check runs only once: the timer stops at its first tick, whatever the edit holds.
  timer->stop();
  if (chosen.isEmpty()) form.SetModalResult(classlib::mrCancel);
}

TPathWin::TPathWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("PathWin"));
  SetCaption(Localised("Directory scan", 19));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(300, 109);

  Directory = Named(new kit::TDirectoryEdit(this), "Directory");
  Directory->setGeometry(88, 8, 204, 22);
  Directory->SetDialogKind(kit::TDirDialogKind::dkWin32);
  Directory->SetNumGlyphs(1);
  // The folder dialog is the scan's first step and says so.
  Directory->SetDialogText(QString::fromStdString(GetLocaleStr(19, "Directory scan")));
  Label2 = LabelFor(this, "Label2", QStringLiteral("Directory"), Directory, 8, 11, 78);
  PathName = Named(new QLineEdit(this), "PathName");
  PathName->setGeometry(88, 36, 204, 22);
  Label1 = LabelFor(this, "Label1", Localised("Description", 125), PathName, 8, 39, 78);
  ID3 = formtext::CheckBox(this, "ID3", Localised("Read ID3 tags?", 34), true, 88, 62, 204);
  Ok = Named(new QPushButton(Localised("OK", 22), this), "Ok");
  Ok->setGeometry(136, 82, 76, 24);
  Cancel = Named(new QPushButton(Localised("Cancel", 23), this), "Cancel");
  Cancel->setGeometry(216, 82, 76, 24);
  Cancel->setAutoDefault(false);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  SetButtonModalResult(Ok, classlib::mrOk);
  SetButtonModalResult(Cancel, classlib::mrCancel);
  setTabOrder(Directory, PathName);
  setTabOrder(PathName, ID3);
  setTabOrder(ID3, Ok);
  setTabOrder(Ok, Cancel);

  Timer = CheckTimer(*this, [this] { TimerTimer(Timer); });
  Directory->OnChange = [this](QObject* sender) { DirectoryChange(sender); };
  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };
  QorTForm1 = formtext::AddFormComponent(*this);

  // The stored choice replaces the box's initial tick.
  ID3->setChecked(LoadReadID3());
}

void TPathWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  BrowseOnceShown(*this, Directory, Timer);
}

void TPathWin::TimerTimer(QObject*) {
  CloseWhenNothingChosen(*this, Timer, Directory->text());
}

void TPathWin::DirectoryChange(QObject*) {
  // A description typed, or proposed before, is never overwritten.
  if (!PathName->text().isEmpty()) return;
  std::string label;
  if (ProposedPathLabel(Directory->text().toStdString(), label))
    PathName->setText(QString::fromStdString(label));
}

void TPathWin::FormDestroy(QObject*) {
  StoreReadID3(ID3->isChecked());
}

void ScanDirectoryCommand(TMainWin& win) {
  classlib::FormPtr<TPathWin> dialog(new TPathWin(&win));
  dialog->FinishCreate();
  // Only OK starts the scan, using the folder, description and tag choice as the dialog holds
  // them.
  if (dialog->ShowModal() != classlib::mrOk) return;
  win.ScanDirectory(dialog->Directory->text().toStdString(), dialog->PathName->text().toStdString(),
                    dialog->ID3->isChecked());
}
