#pragma once
// Edit boxes with a push button inside their right end. Pressing the button, or typing the click
// key (Alt+Down), runs the button action: OnButtonClick first, then what a subclass adds (a
// dialog, a folder browser, a popup). A popup window can drop down under the edit, take the text as
// its starting value and close with or without handing a new value back.
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Dialogs.h"
#include "classlib/Forms.h"
#include "classlib/Graphics.h"
#include "kit/KitCtrls.h"
#include "kit/KitUtils.h"

class QMenu;

namespace kit {

class ToolEditEnums {
  Q_GADGET
 public:
  enum TGlyphKind { gkCustom, gkDefault, gkDropDown, gkEllipsis };
  Q_ENUM(TGlyphKind)
  enum TPopupAlign { epaRight, epaLeft };
  Q_ENUM(TPopupAlign)
  enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
  Q_ENUM(TEditCharCase)
  enum TFileDialogKind { dkOpen, dkSave, dkOpenPicture, dkSavePicture };
  Q_ENUM(TFileDialogKind)
  enum TDirDialogKind { dkClassLib, dkWin32 };
  Q_ENUM(TDirDialogKind)
  enum TFileEditStyle { fsEdit, fsComboBox };
  Q_ENUM(TFileEditStyle)
};
using TGlyphKind = ToolEditEnums::TGlyphKind;
using TPopupAlign = ToolEditEnums::TPopupAlign;
using TEditCharCase = ToolEditEnums::TEditCharCase;
using TFileDialogKind = ToolEditEnums::TFileDialogKind;
using TDirDialogKind = ToolEditEnums::TDirDialogKind;
using TFileEditStyle = ToolEditEnums::TFileEditStyle;

// The class library's key codes and shortcuts: a key code plus these modifier bits.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
inline constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                          VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                          VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                          VK_F1 = 0x70;
// The key code of a Qt key; 0 for keys without one.
uint16_t VirtualKeyOf(int qtKey);
// The key code with the modifier bits.
TShortCut ShortCutOf(int qtKey, Qt::KeyboardModifiers modifiers);

using TKeyEvent = std::function<void(QObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;
using TCloseUpEvent = std::function<void(QObject* Sender, bool Accept)>;

class EComboEditError : public classlib::Exception {
  using Exception::Exception;
};

class TCustomComboEdit;

// The button of a combo edit.
class TEditButton : public TKitSpeedButton {
  Q_OBJECT
 public:
  explicit TEditButton(TCustomComboEdit* owner);
  // Set by a press that only closed the owner's popup: the click that follows does nothing.
  bool SkipNextClick = false;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void Click() override;

 protected:
  void Paint(QPainter& canvas) override;

 private:
  TCustomComboEdit* owner_;
};

// A window that drops down under its editor, outside the editor's window, without taking the
// activation or the focus from the form.
class TPopupWindow : public QFrame {
  Q_OBJECT
 public:
  explicit TPopupWindow(QWidget* owner);
  QWidget* Editor() const { return editor_; }
  virtual QVariant GetValue() const = 0;
  virtual void SetValue(const QVariant& value) = 0;
  // Tells OnCloseUp that the popup wants to close.
  virtual void CloseUp(bool accept);
  virtual QString GetPopupText() const { return QString(); }
  // At the screen point, on top, without activating.
  void Show(QPoint origin);
  void Hide();
  // Repaints the editor's text area at once.
  void InvalidateEditor();
  TCloseUpEvent OnCloseUp;

 protected:
  // A left click closes, accepting when it lands inside.
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* editor_;
};

class TCustomComboEdit : public QLineEdit, public classlib::TLoadable {
  Q_OBJECT
  Q_CLASSINFO("HintOnly", "true")
  Q_PROPERTY(kit::KitEnums::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)
  Q_PROPERTY(classlib::FormEnums::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(QString ButtonHint READ ButtonHint WRITE SetButtonHint)
  Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)
  Q_PROPERTY(kit::ToolEditEnums::TEditCharCase CharCase READ CharCase WRITE SetCharCase)
  Q_PROPERTY(int ClickKey READ ClickKey WRITE SetClickKey)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
  Q_PROPERTY(bool DirectInput READ DirectInput WRITE SetDirectInput)
  Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)
  Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
  Q_PROPERTY(kit::ToolEditEnums::TGlyphKind GlyphKind READ GlyphKind WRITE SetGlyphKind)
  Q_PROPERTY(QImage Glyph READ GlyphImage WRITE SetGlyphImage)
  Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
  Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
  Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
  Q_PROPERTY(bool ParentCtl3D READ ParentCtl3D WRITE SetParentCtl3D)
  Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
  Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
  Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)
  Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
  Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
  Q_PROPERTY(QString Text READ text WRITE SetText)
  Q_PROPERTY(bool Visible READ IsShown WRITE setVisible)

 public:
  explicit TCustomComboEdit(QWidget* owner = nullptr);
  ~TCustomComboEdit() override;

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  classlib::TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(classlib::TBorderStyle value);
  QString ButtonHint() const;
  void SetButtonHint(const QString& hint);
  int ButtonWidth() const;
  void SetButtonWidth(int width);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  int ClickKey() const { return clickKey_; }
  void SetClickKey(int key) { clickKey_ = static_cast<TShortCut>(key); }
  int Color() const { return color_; }
  void SetColor(int color);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  bool DirectInput() const { return directInput_; }
  void SetDirectInput(bool value);
  QString EditMask() const { return inputMask(); }
  void SetEditMask(const QString& mask) { setInputMask(mask); }
  TGlyphKind GlyphKind() const { return glyphKind_; }
  void SetGlyphKind(TGlyphKind kind);
  const TBitmap& Glyph() const;
  // Sets a picture of the user's: GlyphKind becomes gkCustom.
  void SetGlyph(const TBitmap& bitmap);
  QImage GlyphImage() const { return Glyph().Image(); }
  void SetGlyphImage(const QImage& image) { SetGlyph(TBitmap(image)); }
  // 0 is no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  int NumGlyphs() const;
  void SetNumGlyphs(int value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value);
  bool ParentFont() const { return !testAttribute(Qt::WA_SetFont); }
  void SetParentFont(bool value);
  bool ParentShowHint() const { return Button->ParentShowHint(); }
  void SetParentShowHint(bool value);
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu);
  virtual bool GetReadOnly() const { return readOnlyFlag_; }
  void SetReadOnly(bool value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus); }
  // The text, in the case CharCase asks for.
  void SetText(const QString& text);
  bool IsShown() const { return !isHidden(); }

  // Clicks the button from code, as a real click does.
  void DoClick() { EditButtonClick(this); }
  // The button's OnClick: the button action unless ReadOnly.
  void EditButtonClick(QObject* sender);
  // OnButtonClick, then the popup opens or closes (accepting).
  virtual void ButtonClick();
  // Closes the popup, taking its value when accept is set.
  void PopupCloseUp(QObject* sender, bool accept);
  bool GetPopupVisible() const { return Popup && popupVisible_; }
  void UpdatePopupVisible();
  void DoChange();
  // Selects the whole text, only with DirectInput.
  void SelectAll();
  bool EditFocused() const { return editFocused_; }

  TEditButton* Button = nullptr;
  QWidget* ButtonHost = nullptr;
  // Set by a subclass that has one; the subclass owns it.
  TPopupWindow* Popup = nullptr;
  // Where the popup lines up with the edit.
  TPopupAlign PopupAlign = TPopupAlign::epaRight;
  // Pictures in the subclass's default bitmap.
  int DefaultNumGlyphs = 1;

  classlib::TNotifyEvent OnButtonClick;
  classlib::TNotifyEvent OnChange;
  classlib::TNotifyEvent OnClick;
  classlib::TNotifyEvent OnDblClick;
  classlib::TNotifyEvent OnEnter;
  classlib::TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  // The picture of gkDefault; destroyNeeded tells whether the caller frees it.
  virtual TBitmap* GetDefaultBitmap(bool& destroyNeeded);
  virtual void PopupDropDown(bool disableEdit);
  virtual void ShowPopup(QPoint origin);
  virtual void HidePopup();
  virtual bool AcceptPopup(QVariant& value);
  virtual void AcceptValue(const QVariant& value);
  virtual void SetPopupValue(const QVariant& value);
  virtual QVariant GetPopupValue() const;
  // The text changed while the popup is down.
  virtual void PopupChange() {}
  bool EditCanModify() const { return !GetReadOnly(); }
  // Every text change: PopupChange while the popup is down, else DoChange.
  virtual void Change();
  // The picture again for the current GlyphKind.
  void RecreateGlyph();
  // The button's place in the edit, and the text's room left of it.
  void UpdateBtnBounds();
  void SetEditRect();
  int MinHeight() const;
  // True while a constructor runs: the button takes its width without checks.
  bool Creating = false;

  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::unique_ptr<TBitmap> MakeEllipsisGlyph() const;
  void ApplyReadOnly();
  bool PartOfThis(QObject* object) const;

  TShortCut clickKey_ = scAlt | VK_DOWN;
  bool readOnlyFlag_ = false;
  bool directInput_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool popupVisible_ = false;
  bool editFocused_ = false;
  TGlyphKind glyphKind_ = TGlyphKind::gkCustom;
  bool autoSelect_ = true;
  classlib::TBorderStyle borderStyle_ = classlib::TBorderStyle::bsSingle;
  TEditCharCase charCase_ = TEditCharCase::ecNormal;
  int color_ = classlib::clWindow;
  bool parentColor_ = false;
  bool ctl3D_ = true;
  bool parentCtl3D_ = true;
  int maxLength_ = 0;
  bool showHint_ = true;
  QPointer<QMenu> popupMenu_;
};

// The combo edit as the windows place it.
class TComboEdit : public TCustomComboEdit {
  Q_OBJECT
 public:
  using TCustomComboEdit::TCustomComboEdit;
};

// ---------------------------------------------------------------- file and directory edits

// The class library's file dialogs: their settings, and Execute through the dialog provider.
class TOpenDialog : public classlib::TComponent {
  Q_OBJECT
 public:
  // The option bits; only ofOverwritePrompt and ofAllowMultiSelect change what the dialog does.
  enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofShowHelp = 1u << 4,
    ofNoValidate = 1u << 5,
    ofAllowMultiSelect = 1u << 6,
    ofExtensionDifferent = 1u << 7,
    ofPathMustExist = 1u << 8,
    ofFileMustExist = 1u << 9,
    ofCreatePrompt = 1u << 10,
    ofShareAware = 1u << 11,
    ofNoReadOnlyReturn = 1u << 12,
    ofNoTestFileCreate = 1u << 13,
    ofNoNetworkButton = 1u << 14,
    ofNoLongNames = 1u << 15,
    ofOldStyleDialog = 1u << 16,
    ofNoDereferenceLinks = 1u << 17,
    ofEnableIncludeNotify = 1u << 18,
    ofEnableSizing = 1u << 19
  };
  using TOpenOptions = unsigned;
  explicit TOpenDialog(QObject* owner);
  // Shows the dialog at FileName (in InitialDir when it is a bare name); on acceptance FileName is
  // the first file chosen and Files all of them.
  virtual bool Execute();

  std::string DefaultExt;
  TFileEditStyle FileEditStyle = TFileEditStyle::fsEdit;  // kept; Qt's dialog has one look
  std::string FileName;
  std::string Filter;
  int FilterIndex = 1;
  std::string InitialDir;
  QStringList HistoryList;  // kept; Qt's dialog keeps its own history
  std::vector<std::string> Files;
  TOpenOptions Options = ofHideReadOnly;
  std::string Title;
  int HelpContext = 0;

 protected:
  virtual classlib::DialogKind Kind() const { return classlib::DialogKind::OpenFile; }
};

class TSaveDialog : public TOpenDialog {
  Q_OBJECT
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  classlib::DialogKind Kind() const override { return classlib::DialogKind::SaveFile; }
};

// The picture dialogs show no preview here; otherwise they are the plain ones.
class TOpenPictureDialog : public TOpenDialog {
  Q_OBJECT
 public:
  using TOpenDialog::TOpenDialog;
};

class TSavePictureDialog : public TSaveDialog {
  Q_OBJECT
 public:
  using TSaveDialog::TSaveDialog;
};

// Options of the class library's directory dialog.
using TSelectDirOpts = unsigned;
inline constexpr TSelectDirOpts sdAllowCreate = 1, sdPerformCreate = 2, sdPrompt = 4;

// The class library's directory dialog: a folder dialog that starts at `directory`; a chosen folder
// that does not exist is accepted only with sdAllowCreate, made with sdPerformCreate (after the
// question with sdPrompt).
bool SelectDirectory(std::string& directory, TSelectDirOpts options, int helpContext);

// The name a text stands for: the text itself when such a file exists, else the first (possibly
// quoted) item of the text read as a command line.
std::string CommandFileName(const std::string& text);
// Between double quotes when it holds a blank and does not start with a double quote.
std::string QuoteFileName(const std::string& name);

using TExecOpenDialogEvent = std::function<void(QObject* Sender, QString& Name, bool& Action)>;

// A combo edit whose button opens a dialog; it takes files dropped from a file manager.
class TFileDirEdit : public TCustomComboEdit {
  Q_OBJECT
  Q_PROPERTY(bool AcceptFiles READ AcceptFiles WRITE SetAcceptFiles)
 public:
  explicit TFileDirEdit(QWidget* owner = nullptr);

  bool AcceptFiles() const { return acceptFiles_; }
  void SetAcceptFiles(bool value);
  bool MultipleDirs() const { return multipleDirs_; }
  virtual QString GetLongName() const = 0;
  virtual QString GetShortName() const = 0;
  // Takes one dropped name.
  virtual void ReceptFileDir(const QString& name) = 0;
  virtual void ClearFileList() {}
  // Takes dropped names as the drop handler does: the first only, unless MultipleDirs.
  void DropFiles(const QStringList& names);

  classlib::TNotifyEvent OnDropFiles;
  TExecOpenDialogEvent OnBeforeDialog;
  TExecOpenDialogEvent OnAfterDialog;

 protected:
  TBitmap* GetDefaultBitmap(bool& destroyNeeded) override;
  virtual void DoBeforeDialog(QString& name, bool& action);
  virtual void DoAfterDialog(QString& name, bool& action);
  // Linux raises no system error boxes around a dialog: the saved mode stays 0.
  void DisableSysErrors() { SavedErrorMode = 0; }
  void EnableSysErrors() { SavedErrorMode = 0; }
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  uint32_t SavedErrorMode = 0;
  bool multipleDirs_ = false;

 private:
  bool acceptFiles_ = false;
};

class TFilenameEdit : public TFileDirEdit {
  Q_OBJECT
  Q_PROPERTY(kit::ToolEditEnums::TFileDialogKind DialogKind READ DialogKind WRITE SetDialogKind)
  Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE SetDefaultExt)
  Q_PROPERTY(kit::ToolEditEnums::TFileEditStyle FileEditStyle READ FileEditStyle WRITE SetFileEditStyle)
  Q_PROPERTY(QString FileName READ FileName WRITE SetFileName STORED false)
  Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
  Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
  Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
  Q_PROPERTY(QStringList HistoryList READ HistoryList WRITE SetHistoryList)
  Q_PROPERTY(int DialogOptions READ Options WRITE SetOptions)
  Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE SetDialogTitle)
 public:
  explicit TFilenameEdit(QWidget* owner = nullptr);

  TFileDialogKind DialogKind() const { return dialogKind_; }
  void SetDialogKind(TFileDialogKind kind);
  // Makes the dialog of the current kind, keeping the settings of the one before.
  void CreateEditDialog();
  TOpenDialog* Dialog() const { return dialog_; }
  QString DefaultExt() const;
  void SetDefaultExt(const QString& ext);
  TFileEditStyle FileEditStyle() const { return dialog_->FileEditStyle; }
  void SetFileEditStyle(TFileEditStyle style) { dialog_->FileEditStyle = style; }
  // The file the text names (CommandFileName of the text).
  QString FileName() const;
  // Raises EComboEditError "Invalid file name - %s" for a name that is no valid file name.
  void SetFileName(const QString& name);
  QString Filter() const;
  void SetFilter(const QString& filter);
  int FilterIndex() const { return dialog_->FilterIndex; }
  void SetFilterIndex(int index) { dialog_->FilterIndex = index; }
  QString InitialDir() const;
  void SetInitialDir(const QString& dir);
  QStringList HistoryList() const { return dialog_->HistoryList; }
  void SetHistoryList(const QStringList& list) { dialog_->HistoryList = list; }
  int Options() const { return static_cast<int>(dialog_->Options); }
  void SetOptions(int options);
  QString DialogTitle() const;
  void SetDialogTitle(const QString& title);
  const std::vector<std::string>& DialogFiles() const { return dialog_->Files; }
  // Whether title and filter differ from their defaults (and so are stored).
  bool IsCustomTitle() const;
  bool IsCustomFilter() const;

  void ButtonClick() override;
  QString GetLongName() const override;
  QString GetShortName() const override;
  void ReceptFileDir(const QString& name) override;
  void ClearFileList() override;

 private:
  TOpenDialog* dialog_ = nullptr;
  TFileDialogKind dialogKind_ = TFileDialogKind::dkOpen;
};

class TDirectoryEdit : public TFileDirEdit {
  Q_OBJECT
  Q_PROPERTY(kit::ToolEditEnums::TDirDialogKind DialogKind READ DialogKind WRITE SetDialogKind)
  Q_PROPERTY(QString DialogText READ DialogText WRITE SetDialogText)
  Q_PROPERTY(int DialogOptions READ DialogOptions WRITE SetDialogOptions)
  Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
  Q_PROPERTY(bool MultipleDirs READ MultipleDirs WRITE SetMultipleDirs)
 public:
  explicit TDirectoryEdit(QWidget* owner = nullptr);

  TDirDialogKind DialogKind() const { return dialogKind_; }
  void SetDialogKind(TDirDialogKind kind) { dialogKind_ = kind; }
  QString DialogText() const { return dialogText_; }
  void SetDialogText(const QString& text) { dialogText_ = text; }
  int DialogOptions() const { return static_cast<int>(dialogOptions_); }
  void SetDialogOptions(int options) { dialogOptions_ = static_cast<TSelectDirOpts>(options); }
  QString InitialDir() const { return initialDir_; }
  void SetInitialDir(const QString& dir) { initialDir_ = dir; }
  void SetMultipleDirs(bool value) { multipleDirs_ = value; }

  void ButtonClick() override;
  QString GetLongName() const override;
  QString GetShortName() const override;
  void ReceptFileDir(const QString& name) override;

 private:
  QString Convert(std::string (*convert)(const std::string&)) const;
  TSelectDirOpts dialogOptions_ = 0;
  QString initialDir_;
  QString dialogText_;
  TDirDialogKind dialogKind_ = TDirDialogKind::dkClassLib;
};

// The text margins of an edit: the left margin and the frame's inset.
QPoint EditorTextMargins(const TCustomComboEdit* editor);
// Paints the editor's text itself, for descendants that do; false (nothing done) when
// standardPaint is set and the editor is not painting a copy of itself.
bool PaintComboEdit(TCustomComboEdit* editor, const QString& text, TAlignment alignment, bool standardPaint,
                    QPainter& canvas);

// The shared default pictures of the file and directory edits ("FEDITBMP", a 14 x 12 folder) and
// the date edit ("DEDITBMP", two 14 x 12 calendars), made on first request; never freed by callers.
TBitmap* FileEditBitmap();
TBitmap* DateEditBitmap();
// The unit's exit.
void FreeSharedBitmaps();

}  // namespace kit
