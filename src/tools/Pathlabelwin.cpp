/*
 * Builds the path-label rename dialog and carries out the rename outside it. ModifyPathLabel
 * gathers the distinct labels with CollectPathLabels, sorts them for display and fills the combo,
 * each item keeping its exact bytes as data. After OK, RelabelPath gives every record matching
 * that label the new text. The dialog itself only lays out its two fields and buttons and, when
 * shown, selects the first label.
 */
#include "tools/Pathlabelwin.h"

#include <algorithm>

#include "catalogue/Dbmanager.h"
#include "catalogue/Qorstrhash.h"
#include "platform/Text.h"
#include "tracks/Dbrecord.h"

TPathLabelWin::TPathLabelWin(QWidget* owner) : classlib::TForm(owner) {
  SetName(QStringLiteral("PathLabelWin"));
  SetCaption(QString::fromUtf8("Path label\u00a777"));
  SetBorderStyle(classlib::TBorderStyle::bsDialog);
  SetPosition(classlib::TPosition::poScreenCenter);
  SetClientSize(297, 88);

  Label1 = new QLabel(QString::fromUtf8("&Old label\u00a7167"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 12, 76, 16);
  Labels = new QComboBox(this);
  Labels->setObjectName(QStringLiteral("Labels"));
  Labels->setGeometry(88, 8, 201, 22);
  Label1->setBuddy(Labels);

  Label2 = new QLabel(QString::fromUtf8("&New label\u00a7168"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(8, 40, 76, 16);
  NewLabel = new QLineEdit(this);
  NewLabel->setObjectName(QStringLiteral("NewLabel"));
  NewLabel->setGeometry(88, 36, 201, 22);
  Label2->setBuddy(NewLabel);

  Ok = new QPushButton(QString::fromUtf8("OK\u00a722"), this);
  Ok->setObjectName(QStringLiteral("Ok"));
  Ok->setGeometry(64, 63, 80, 22);
  SetDefaultButton(Ok);
  SetButtonModalResult(Ok, classlib::mrOk);
  Cancel = new QPushButton(QString::fromUtf8("Cancel\u00a723"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setGeometry(152, 63, 80, 22);
  Cancel->setAutoDefault(false);
  SetCancelButton(Cancel);
  SetButtonModalResult(Cancel, classlib::mrCancel);

  setTabOrder(Labels, NewLabel);
  setTabOrder(NewLabel, Ok);
  setTabOrder(Ok, Cancel);

  OnShow = [this](QObject* sender) { FormShow(sender); };

  QorTForm1 = new QorTForm(this);
  QorTForm1->SetName(QStringLiteral("QorTForm1"));
  QorTForm1->SetKeyBase(QStringLiteral("VodAvireved\\Musdex"));
}

void TPathLabelWin::FormShow(QObject*) {
  // The suffix is appended only when missing, so showing the dialog again does not repeat it.
  if (!Caption().contains(QLatin1String(" - Musdex"))) SetCaption(Caption() + QLatin1String(" - Musdex"));
  if (Labels->count() > 0) Labels->setCurrentIndex(0);
  SetActiveControl(Labels);
}

std::vector<std::string> CollectPathLabels(const DBManager& db) {
  std::vector<std::string> labels;
  // A label goes into the list only on its first sighting, so the result keeps record order; an
  // empty label is listed like any other.
  QorStrHash seen(571);
  for (const DBRecord* record : db.Records) {
    const std::string_view label = record->PathLabel.view();
    if (seen.Find(label)) continue;
    seen.Add(label, nullptr);
    labels.emplace_back(label);
  }
  return labels;
}

int RelabelPath(DBManager& db, const std::string& oldLabel, const std::string& newLabel) {
  const platform::RefString shared(newLabel);  // one text for every track of the medium
  int changed = 0;
  for (DBRecord* record : db.Records) {
    // Exact byte comparison; matching records are counted even when the new label equals the old.
    if (record->PathLabel.view() != oldLabel) continue;
    record->PathLabel = shared;
    ++changed;
  }
  return changed;
}

bool ModifyPathLabel(QWidget* owner, DBManager& db) {
  classlib::FormPtr<TPathLabelWin> win(new TPathLabelWin(owner));
  // Listed sorted without regard to case, as the user reads them; the items keep the labels' own bytes.
  std::vector<std::string> labels = CollectPathLabels(db);
  // Stable sort by case-folded collation, with ties broken by collation of the raw bytes, so
  // labels that differ only in case come out in a fixed order.
  std::stable_sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
    const int c = platform::Collate(platform::CaseFold(a), platform::CaseFold(b));
    return (c != 0 ? c : platform::Collate(a, b)) < 0;
  });
  for (const std::string& label : labels) {
    // The item's data holds the label's own bytes, so the rename matches records exactly even if
    // the displayed QString differs.
    win->Labels->addItem(QString::fromStdString(label), QByteArray::fromStdString(label));
  }
  // False on Cancel or when no label is chosen, as with an empty catalogue; true otherwise, even
  // if the new label equals the old.
  if (win->ShowModal() != classlib::mrOk || win->Labels->currentIndex() < 0) return false;
  RelabelPath(db, win->Labels->currentData().toByteArray().toStdString(),
              win->NewLabel->text().toStdString());
  return true;
}
