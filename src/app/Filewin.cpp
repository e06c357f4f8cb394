/*
 * Builds the "Add file" dialog: a file edit filtered by the scan pattern, a label field, a "Read
 * ID3 tags" box, and OK/Cancel buttons. On show, FormShow hands the file edit and Timer to
 * BrowseOnceShown, and each tick of Timer passes the edit's text to CloseWhenNothingChosen.
 * FileChange strips quotes from the chosen name. The ID3 box is loaded from the preferences when
 * the dialog is built and stored back when it is destroyed. AddFileCommand runs the dialog modally
 * and, on OK only, passes the file, label and ID3 choice to the main window.
 */
#include "app/Filewin.h"

#include "app/Main.h"
#include "app/Pathwin.h"
#include "catalogue/Prefs.h"
#include "forms/Formtext.h"
#include "platform/Text.h"

using formtext::LabelFor;
using formtext::Localised;
using formtext::Named;

TFileWin::TFileWin(QWidget* owner, const std::string& pattern) : classlib::TForm(owner) {
  SetName(QStringLiteral("FileWin"));
  SetCaption(Localised("Add file", 47));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poOwnerFormCenter);
  SetClientSize(300, 105);

  File = Named(new kit::TFilenameEdit(this), "File");
  File->setGeometry(88, 8, 204, 22);
  File->SetNumGlyphs(1);
  File->SetFilter(QStringLiteral("User files|") + QString::fromStdString(pattern));
  Label2 = LabelFor(this, "Label2", QStringLiteral("File"), File, 8, 11, 78);
  PathName = Named(new QLineEdit(this), "PathName");
  PathName->setGeometry(88, 36, 204, 22);
  Label1 = LabelFor(this, "Label1", Localised("Label", 20), PathName, 8, 39, 78);
  ID3 = formtext::CheckBox(this, "ID3", Localised("Read ID3 tags", 34), true, 8, 60, 122);
  ID3->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
  Ok = Named(new QPushButton(Localised("OK", 22), this), "Ok");
  Ok->setGeometry(136, 78, 76, 24);
  Cancel = Named(new QPushButton(Localised("Cancel", 23), this), "Cancel");
  Cancel->setGeometry(216, 78, 76, 24);
  Cancel->setAutoDefault(false);
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
  SetButtonModalResult(Ok, classlib::mrOk);
  SetButtonModalResult(Cancel, classlib::mrCancel);
  // The tab chain is set explicitly, so Tab goes PathName, Ok, Cancel, ID3, File and back, rather
  // than following creation order.
  setTabOrder(PathName, Ok);
  setTabOrder(Ok, Cancel);
  setTabOrder(Cancel, ID3);
  setTabOrder(ID3, File);

  // Timer must exist before OnShow is set, because FormShow hands it to BrowseOnceShown.
  Timer = CheckTimer(*this, [this] { TimerTimer(Timer); });
  File->OnChange = [this](QObject* sender) { FileChange(sender); };
  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };
  QorTForm1 = formtext::AddFormComponent(*this);

  // This runs after the box is created checked, so the stored preference replaces that default.
  ID3->setChecked(LoadReadID3());
}

void TFileWin::FormShow(QObject*) {
  formtext::AppendCaptionSuffix(*this);
  BrowseOnceShown(*this, File, Timer);
}

void TFileWin::TimerTimer(QObject*) {
  CloseWhenNothingChosen(*this, Timer, File->text());
}

void TFileWin::FileChange(QObject*) {
  // Setting the text raises the change again, which then finds no quotes.
  const std::string text = File->text().toStdString();
  const std::string stripped = platform::StripQuotes(text);
  if (stripped != text) File->SetText(QString::fromStdString(stripped));
}

void TFileWin::FormDestroy(QObject*) {
  StoreReadID3(ID3->isChecked());
}

void AddFileCommand(TMainWin& win) {
  classlib::FormPtr<TFileWin> dialog(new TFileWin(&win, win.Settings->Pattern));
  dialog->FinishCreate();
  // Any result other than mrOk, Cancel included, returns without adding anything.
  if (dialog->ShowModal() != classlib::mrOk) return;
  win.AddFileByPath(dialog->File->text().toStdString(), dialog->PathName->text().toStdString(),
                    dialog->ID3->isChecked());
}
