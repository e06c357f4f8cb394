/*
 * Turns a band report into pages. Layout functions place bands on each page using the band
 * heights. Generate runs the report's events page by page and copies each band's label captions.
 * PageDrawer then paints the copied pages with QPainter. PrintRun joins Generate to a printer,
 * sends PDF output to a temporary file, and aborts unless every page succeeded. Print gets the
 * data ready on the calling thread, asks for a printer, and hands PrintRun to a worker thread; the
 * worker reports back through queued calls to UpdateProgress and JobEnded. Preview instead
 * generates one run of PreviewPages pages at a time on the user-interface thread.
 */
#include "tools/Quickrep.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "classlib/Dialogs.h"
#include "classlib/NumText.h"
#include "platform/Prompts.h"
#include "platform/SafeFile.h"

namespace {

// Function-local static shared by every report and built on first use; an empty chooser means
// ChoosePrinter falls back to Qt's print dialog.
TQuickRep::PrinterChooser& Chooser() {
  static TQuickRep::PrinterChooser chooser;
  return chooser;
}
// Shared the same way; an empty runner means ShowPreview runs the dialog modally itself.
TQuickRep::PreviewRunner& Runner() {
  static TQuickRep::PreviewRunner runner;
  return runner;
}

// The window a dialog belongs to; enabled before it runs, as a busy main window is disabled.
QWidget* DialogParent() {
  QWidget* w = QApplication::activeWindow();
  if (!w) w = QApplication::activeModalWidget();
  return w;
}

// Formats a page number with digit grouping and no decimals, for the progress label and the
// preview's title and page box.
QString Grouped(int64_t n) {
  return QString::fromStdString(
      classlib::FloatToStrF(static_cast<double>(n), classlib::TFloatFormat::ffNumber, 20, 0));
}

// A PDF file is written under a temporary name beside the one chosen and renamed over it once
// complete, so a cancelled or failed print never leaves half a file or destroys the old one.
class PdfTarget {
 public:
  // Only PDF output gets a target name; for a real printer target_ stays empty and Prepare and
  // Commit do nothing.
  explicit PdfTarget(QPrinter& printer) : printer_(printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) target_ = printer.outputFileName();
  }
  ~PdfTarget() {
    file_.reset();  // an uncommitted temporary file goes
    // Prepare pointed the printer at the temporary path, so this puts the chosen name back on the
    // printer object.
    if (!target_.isEmpty()) printer_.setOutputFileName(target_);
  }
  PdfTarget(const PdfTarget&) = delete;
  PdfTarget& operator=(const PdfTarget&) = delete;

  // Before the printer begins: points it at the temporary file. False when none can be made.
  bool Prepare() {
    // Not PDF output: there is no file to redirect.
    if (target_.isEmpty()) return true;
    file_.emplace(QFile::encodeName(target_).toStdString());
    // The temporary file could not be made; the caller reads ErrorText and does not begin
    // printing.
    if (!file_->IsOpen()) return false;
    printer_.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(file_->TempPath())));
    return true;
  }
  // After the printer has ended well: renames the file over the chosen name.
  bool Commit() { return !file_ || file_->Commit(); }
  std::string ErrorText() const { return file_ ? file_->ErrorText() : std::string(); }

 private:
  QPrinter& printer_;
  QString target_;
  std::optional<platform::SafeFileWriter> file_;
};

// Page values are tenths of millimetres, so dividing by 10 gives millimetres: 2100 by 2970 becomes
// 210 by 297 mm.
void SetupPrinter(QPrinter& printer, const TQRPage& page) {
  const QSizeF size(page.Width / 10.0, page.Length / 10.0);
  QPageSize pageSize(size, QPageSize::Millimeter);
  // That exact measure is replaced by the named A4 size rather than a custom size of the same
  // dimensions.
  if (page.Width == 2100 && page.Length == 2970) pageSize = QPageSize(QPageSize::A4);
  // Full page with zero margins makes painter coordinates start at the paper's edge, which is
  // where TQRPlacedBand.Top and the report's margins are measured from.
  printer.setFullPage(true);
  printer.setPageLayout(
      QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

}  // namespace

// ---------------------------------------------------------------- bands

TQRLabel* TQRBand::AddLabel(TQRLabel label) {
  // Each label is held through a unique_ptr, so a later push_back moves only the pointer and the
  // returned address stays valid.
  labels_.push_back(std::make_unique<TQRLabel>(std::move(label)));
  return labels_.back().get();
}

// ---------------------------------------------------------------- layout

int TQRPageLayout::Details() const {
  return static_cast<int>(std::count_if(Bands.begin(), Bands.end(),
                                        [](const TQRPlacedBand& b) { return b.BandType == rbDetail; }));
}

int DetailsPerPage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber) {
  // Example with the default A4 page (2970 long, margins 100) and header 100, footer 100: room is
  // 2970 - 100 - 100 - 100 - 100 = 2570.
  int room = page.Length - page.TopMargin - page.BottomMargin - heights.PageHeader - heights.PageFooter;
  // With a title of 200, page one keeps 2370; at detail height 50 that is 47 details, and later
  // pages hold 2570 / 50 = 51.
  if (pageNumber == 1) room -= heights.Title;
  // A zero or negative detail height would divide by zero, so each page takes one detail.
  if (heights.Detail <= 0) return 1;
  return std::max(1, room / heights.Detail);
}

// Page one may hold fewer details than later pages because it also carries the title, so the count
// is split into the first page and the rest.
int64_t PageCount(const TQRPage& page, const TQRBandHeights& heights, int64_t details) {
  if (details <= 0) return 0;
  const int64_t first = DetailsPerPage(page, heights, 1);
  if (details <= first) return 1;
  const int64_t other = DetailsPerPage(page, heights, 2);
  // Ceiling division over the remaining pages: with 47 then 51 per page, 100 details give 1 + (53
  // + 50) / 51 = 3 pages.
  return 1 + (details - first + other - 1) / other;
}

int64_t FirstDetailOfPage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber) {
  if (pageNumber <= 1) return 0;
  // Page three in the example above starts at detail 47 + 1 * 51 = 98.
  return DetailsPerPage(page, heights, 1) + int64_t(pageNumber - 2) * DetailsPerPage(page, heights, 2);
}

TQRPageLayout PlacePage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber,
                        int64_t firstDetail, int details) {
  TQRPageLayout layout;
  layout.Number = pageNumber;
  layout.FirstDetail = firstDetail;
  // Bands go down from the top margin; each y is the band's top edge, measured from the paper's
  // top.
  int y = page.TopMargin;
  layout.Bands.push_back({rbPageHeader, y});
  y += heights.PageHeader;
  if (pageNumber == 1) {
    layout.Bands.push_back({rbTitle, y});
    y += heights.Title;
  }
  for (int i = 0; i < details; ++i) {
    layout.Bands.push_back({rbDetail, y, i});
    y += heights.Detail;
  }
  // The footer is anchored to the bottom margin, not to the last detail, so on a short last page a
  // gap is left above it.
  layout.Bands.push_back({rbPageFooter, page.Length - page.BottomMargin - heights.PageFooter});
  return layout;
}

std::vector<TQRPageLayout> LayoutPages(const TQRPage& page, const TQRBandHeights& heights, int64_t details) {
  std::vector<TQRPageLayout> pages;
  int64_t next = 0;
  // Pages are added until every detail is placed, so zero details give an empty vector.
  for (int number = 1; next < details; ++number) {
    // The last page takes only what remains: 100 details at 47 and 51 per page end with a page of
    // 2.
    const int n = static_cast<int>(std::min<int64_t>(DetailsPerPage(page, heights, number), details - next));
    pages.push_back(PlacePage(page, heights, number, next, n));
    next += n;
  }
  return pages;
}

// ---------------------------------------------------------------- the report

struct TQuickRep::Run {
  // FirstPage and LastPage are 1-based and inclusive; pages outside them are still generated to
  // move the data on, but they are not drawn.
  int FirstPage = 1;
  int LastPage = INT_MAX;
  // Set when the caller already ran BeforePrint and the first OnNeedData, as Print does through
  // Prime.
  bool Primed = false;  // BeforePrint ran and the first detail was fetched already
  // The preview clears this so that AfterPrint runs only once, when the preview closes, and not
  // after every run of pages.
  bool CallAfterPrint = true;
  std::function<bool(const TQRPageLayout&, const TQRPageTexts&)> Draw;  // false: the output failed
  std::function<bool(int page)> Progress;                               // false: cancel
  std::exception_ptr Error;
  std::string Failure;  // why the output failed, when known
};

struct TQuickRep::Job {
  std::unique_ptr<QPrinter> Printer;
  std::thread Thread;
  // Written by the progress window's Cancel button on the user-interface thread and read by the
  // worker in its progress callback.
  std::atomic<bool> Cancel{false};
  // Latest page the worker finished, written on the worker thread and read by UpdateProgress.
  std::atomic<int> Page{0};
  // True while an UpdateProgress call is already queued, so a fast worker posts at most one at a
  // time.
  std::atomic<bool> ProgressPosted{false};
  // A QPointer because the window deletes itself on close; it becomes null instead of dangling.
  QPointer<QProgressDialog> Progress;
  // Zero when ExpectedDetails does not know the count.
  int64_t Pages = 0;
  TQRResult Result = TQRResult::Done;
  std::exception_ptr Error;
  std::string Failure;
};

TQuickRep::TQuickRep(QWidget* owner) : classlib::TForm(owner) {}

TQuickRep::~TQuickRep() {
  // Joins the worker before the report goes away, because the worker thread calls this object's
  // handlers and members.
  CancelPrint();
}

TQRBand* TQuickRep::AddBand(std::string name, TQRBandType type, int height) {
  // Each band is held through a unique_ptr, so the returned pointer stays valid. Band returns the
  // first band of a type, so a second band of the same type is never drawn.
  bands_.push_back(std::make_unique<TQRBand>(std::move(name), type, height));
  return bands_.back().get();
}

TQRBand* TQuickRep::Band(TQRBandType type) const {
  for (const auto& band : bands_)
    if (band->BandType == type) return band.get();
  return nullptr;
}

TQRBandHeights TQuickRep::Heights() const {
  TQRBandHeights h;
  // A missing band counts as height 0, so the layout leaves no room for it.
  if (auto* b = Band(rbPageHeader)) h.PageHeader = b->Height;
  if (auto* b = Band(rbTitle)) h.Title = b->Height;
  if (auto* b = Band(rbDetail)) h.Detail = b->Height;
  if (auto* b = Band(rbPageFooter)) h.PageFooter = b->Height;
  return h;
}

// Copies each label's caption as it stands now, because handlers rewrite the same labels for every
// detail; the copy fixes what this page shows.
void TQuickRep::CaptureBand(TQRBandType type, std::vector<std::string>& into) const {
  const TQRBand* band = Band(type);
  if (!band) {
    // No such band: an empty list makes DrawPage fall back to the labels' own captions, of which
    // there are none.
    into.clear();
    return;
  }
  into.resize(band->Labels().size());
  for (size_t i = 0; i < into.size(); ++i) into[i] = band->Labels()[i]->Caption;
}

TQRResult TQuickRep::Generate(Run& run) {
  try {
    bool more = true;
    // When primed, the first detail is already fetched, so more starts true and the report is
    // never Empty here.
    if (!run.Primed) {
      bool printReport = true;
      if (BeforePrint) BeforePrint(this, printReport);
      // BeforePrint said no: no page events run, and AfterPrint is not called.
      if (!printReport) return TQRResult::Skipped;
      more = false;
      if (OnNeedData) OnNeedData(this, more);
    }
    TQRResult result = more ? TQRResult::Done : TQRResult::Empty;
    const TQRBandHeights heights = Heights();
    TQRPageTexts texts;
    int64_t firstDetail = 0;
    for (int page = 1; more; ++page) {
      // Every page runs its events even when it is not drawn, since data comes one detail at a
      // time and the pages before FirstPage must still use theirs up.
      const bool drawn = page >= run.FirstPage && page <= run.LastPage;
      if (OnStartPage) OnStartPage(this);
      if (drawn) {
        CaptureBand(rbPageHeader, texts.Header);
        if (page == 1) CaptureBand(rbTitle, texts.Title);
      }
      // The room uses the same DetailsPerPage as PageCount, so the pages generated match the count
      // shown in the dialog and progress window.
      const int room = DetailsPerPage(PageSetup, heights, page);
      int n = 0;
      while (more && n < room) {
        if (drawn) {
          // texts.Details only grows; old entries beyond n stay from earlier pages, but PlacePage
          // gives this page only n detail bands, so they are never drawn.
          if (static_cast<int>(texts.Details.size()) <= n) texts.Details.emplace_back();
          // The captions copied here come from the data of the preceding OnNeedData; the following
          // call fetches the next detail, which may spill onto the next page.
          CaptureBand(rbDetail, texts.Details[n]);
        }
        ++n;
        more = false;
        if (OnNeedData) OnNeedData(this, more);
      }
      if (drawn) {
        CaptureBand(rbPageFooter, texts.Footer);
        if (run.Draw && !run.Draw(PlacePage(PageSetup, heights, page, firstDetail, n), texts)) {
          result = TQRResult::Failed;
          break;
        }
      }
      // OnEndPage runs only after the page was drawn successfully; a failed draw breaks out of the
      // loop before it.
      if (OnEndPage) OnEndPage(this);
      firstDetail += n;
      if (run.Progress && !run.Progress(page)) {
        result = TQRResult::Cancelled;
        break;
      }
      // Stops fetching data once the requested range is drawn, so previewing or printing pages 1
      // to 200 of a long report does not read the rest.
      if (page >= run.LastPage) break;
    }
    // Runs after a cancel or failed draw too, but not after an exception, which skips to the
    // catch.
    if (run.CallAfterPrint && AfterPrint) AfterPrint(this);
    return result;
  } catch (...) {
    // The exception is kept, not thrown, so a worker thread can hand it to the user-interface
    // thread.
    run.Error = std::current_exception();
    return TQRResult::Failed;
  }
}

// Draws pages onto a printer, beginning it only at the first page; each font and its metrics are
// made once for the run.
class TQuickRep::PageDrawer {
 public:
  PageDrawer(const TQuickRep& report, QPrinter& printer)
      : report_(report), printer_(printer), k_(printer.resolution() / 254.0) {}
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  std::function<bool()> BeforeBegin;  // false: do not begin (the output cannot be made)
  int Drawn = 0;

  bool Draw(const TQRPageLayout& layout, const TQRPageTexts& texts) {
    if (!painter_.isActive()) {
      // The printer is begun only at the first drawn page, after BeforeBegin has redirected a PDF,
      // so a report that draws no page opens no printer and makes no file.
      if ((BeforeBegin && !BeforeBegin()) || !painter_.begin(&printer_)) return false;
    } else if (!printer_.newPage()) {
      return false;
    }
    DrawPage(layout, texts);
    ++Drawn;
    return true;
  }
  bool Active() const { return painter_.isActive(); }
  bool End() { return painter_.end(); }

 private:
  struct Face {
    double size;
    bool bold, italic;
    QFont font;
    QFontMetricsF metrics;
  };

  // Linear search over the fonts already made; a report has few distinct size and style
  // combinations, and metrics taken against the printer are in device dots.
  const Face& FaceOf(const TQRLabel& label) {
    for (const Face& f : faces_)
      if (f.size == label.FontSize && f.bold == label.Bold && f.italic == label.Italic) return f;
    QFont font(report_.FontName);
    font.setPointSizeF(label.FontSize);
    font.setBold(label.Bold);
    font.setItalic(label.Italic);
    faces_.push_back({label.FontSize, label.Bold, label.Italic, font, QFontMetricsF(font, &printer_)});
    return faces_.back();
  }

  void DrawPage(const TQRPageLayout& layout, const TQRPageTexts& texts) {
    const TQRPage& page = report_.PageSetup;
    // Band width between the side margins, used by labels aligned to the band.
    const int bandWidth = page.Width - page.LeftMargin - page.RightMargin;
    QPen line(Qt::black);
    // Two report units (0.2 mm) thick, with flat caps, so a line ends exactly at Left + Width.
    line.setWidthF(2 * k_);
    line.setCapStyle(Qt::FlatCap);
    for (const TQRPlacedBand& placed : layout.Bands) {
      const TQRBand* band = report_.Band(placed.BandType);
      if (!band) continue;
      const std::vector<std::string>* captions = nullptr;
      switch (placed.BandType) {
        case rbPageHeader:
          captions = &texts.Header;
          break;
        case rbTitle:
          captions = &texts.Title;
          break;
        case rbPageFooter:
          captions = &texts.Footer;
          break;
        case rbDetail:
          // A detail band reads its captions by its index within the page; an index outside the
          // captured list leaves captions null.
          if (placed.Detail >= 0 && placed.Detail < static_cast<int>(texts.Details.size()))
            captions = &texts.Details[placed.Detail];
          break;
      }
      const double x0 = page.LeftMargin;
      const double y0 = placed.Top;
      painter_.setPen(line);
      for (const TQRShape& shape : band->Shapes())
        painter_.drawLine(QPointF((x0 + shape.Left) * k_, (y0 + shape.Top) * k_),
                          QPointF((x0 + shape.Left + shape.Width) * k_, (y0 + shape.Top) * k_));
      painter_.setPen(Qt::black);
      const auto& labels = band->Labels();
      for (size_t i = 0; i < labels.size(); ++i) {
        const TQRLabel& label = *labels[i];
        // When a band's captions are missing or shorter than its labels, the label's own Caption
        // is drawn instead; empty captions draw nothing.
        const std::string& caption = captions && i < captions->size() ? (*captions)[i] : label.Caption;
        if (!caption.empty()) DrawLabel(label, caption, x0, y0, bandWidth);
      }
    }
  }

  void DrawLabel(const TQRLabel& label, const std::string& caption, double x0, double y0, int bandWidth) {
    const Face& face = FaceOf(label);
    painter_.setFont(face.font);
    const QRectF box =
        label.AlignToBand
            ? QRectF(x0 * k_, (y0 + label.Top) * k_, bandWidth * k_, label.Height * k_)
            : QRectF((x0 + label.Left) * k_, (y0 + label.Top) * k_, label.Width * k_, label.Height * k_);
    const QString text = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    const double width = face.metrics.horizontalAdvance(text);
    if (width > box.width()) {
      // Too long for its label: cut off at the label's edge.
      const int align = label.Alignment == taRightJustify ? Qt::AlignRight
                        : label.Alignment == taCenter     ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
      painter_.drawText(box, align | Qt::AlignTop | Qt::TextSingleLine, text);
      return;
    }
    // A text that fits needs no layout and no clipping, which a PDF would carry for every text.
    double x = box.left();
    // Example: a box 100 dots wide holding text 60 wide starts at left + 40 when right-justified,
    // and at left + 20 when centred.
    if (label.Alignment == taRightJustify) x = box.right() - width;
    if (label.Alignment == taCenter) x = box.left() + (box.width() - width) / 2;
    // drawText at a point takes the baseline, so the ascent moves the text down to sit at the
    // box's top.
    painter_.drawText(QPointF(x, box.top() + face.metrics.ascent()), text);
  }

  const TQuickRep& report_;
  QPrinter& printer_;
  const double k_;  // device dots per tenth of a millimetre
  QPainter painter_;
  std::vector<Face> faces_;
};

TQRResult TQuickRep::PrintTo(QPrinter& printer, const std::function<bool(int page)>& progress) {
  Run run;
  run.Progress = progress;
  const TQRResult result = PrintRun(printer, run);
  // PrintTo runs on the caller's thread, so a handler's exception reaches the caller as if
  // Generate had thrown it.
  if (run.Error) std::rethrow_exception(run.Error);
  return result;
}

TQRResult TQuickRep::PrintRun(QPrinter& printer, Run& run) {
  // Applied again here because the printer dialog may have changed the page layout; the report's
  // own page size wins.
  SetupPrinter(printer, PageSetup);
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    run.FirstPage = printer.fromPage();
    // A toPage of 0 means no upper bound, and a toPage below fromPage is raised to it: from 5 to 3
    // prints page 5 alone.
    run.LastPage = printer.toPage() > 0 ? std::max(run.FirstPage, printer.toPage()) : INT_MAX;
  }
  PdfTarget pdf(printer);
  PageDrawer drawer(*this, printer);
  drawer.BeforeBegin = [&] {
    if (pdf.Prepare()) return true;
    run.Failure = pdf.ErrorText();
    return false;
  };
  run.Draw = [&](const TQRPageLayout& layout, const TQRPageTexts& texts) {
    return drawer.Draw(layout, texts);
  };
  TQRResult result = Generate(run);
  // When no page was drawn (no data, or a range past the last page) there is nothing to end or
  // commit, and the result stands as Generate gave it.
  if (drawer.Active()) {
    // Abort comes before End so that a cancelled or failed run does not finish its output; the PDF
    // temporary file is then removed uncommitted.
    if (result != TQRResult::Done) printer.abort();
    if (!drawer.End() && result == TQRResult::Done) result = TQRResult::Failed;
    if (result == TQRResult::Done && printer.printerState() == QPrinter::Error) result = TQRResult::Failed;
    // Renaming comes last, only after the printer ended without error, so the chosen file is
    // replaced only by a complete one.
    if (result == TQRResult::Done && !pdf.Commit()) {
      result = TQRResult::Failed;
      run.Failure = pdf.ErrorText();
    }
  }
  return result;
}

// ---------------------------------------------------------------- print and preview

void TQuickRep::SetPrinterChooser(PrinterChooser chooser) {
  Chooser() = std::move(chooser);
}

void TQuickRep::SetPreviewRunner(PreviewRunner runner) {
  Runner() = std::move(runner);
}

int TQuickRep::PreviewRunStart(int page) {
  // Runs are aligned to multiples of PreviewPages: page 450 maps to (449 / 200) * 200 + 1 = 401,
  // and page 200 to 1.
  return page < 1 ? 1 : (page - 1) / PreviewPages * PreviewPages + 1;
}

bool TQuickRep::Prime() {
  bool printReport = true;
  if (BeforePrint) BeforePrint(this, printReport);
  if (!printReport) {
    lastResult_ = TQRResult::Skipped;
    return false;
  }
  bool more = false;
  // Fetching the first detail here, on the calling thread, lets Print decide before showing any
  // dialog whether there is anything to print.
  if (OnNeedData) OnNeedData(this, more);
  if (!more) {
    // BeforePrint ran, so AfterPrint closes that pairing even though nothing prints.
    if (AfterPrint) AfterPrint(this);
    lastResult_ = TQRResult::Empty;
  }
  return more;
}

bool TQuickRep::ChoosePrinter(QPrinter& printer) {
  QWidget* parent = DialogParent();
  // The installed chooser fully replaces the dialog, including its page range limits.
  if (Chooser()) return Chooser()(printer, parent);
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  // With a known detail count the dialog's page range is limited to the real page count, clamped
  // to fit an int.
  if (const int64_t details = ExpectedDetails(); details >= 0)
    dialog.setMinMax(1,
                     static_cast<int>(std::min<int64_t>(INT_MAX, PageCount(PageSetup, Heights(), details))));
  return classlib::ExecDialog(dialog) == QDialog::Accepted;
}

void TQuickRep::Print() {
  if (job_) {
    // One print at a time: show the one that runs.
    if (QProgressDialog* progress = job_->Progress; progress && progress->isVisible()) {
      progress->raise();
      progress->activateWindow();
    }
    return;
  }
  // Prime reported Skipped or Empty itself, so nothing more is needed here.
  if (!Prime()) return;
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  SetupPrinter(*printer, PageSetup);
  if (!ChoosePrinter(*printer)) {
    // The data was already primed, so AfterPrint still ends the run when the person cancels the
    // printer dialog.
    if (AfterPrint) AfterPrint(this);
    lastResult_ = TQRResult::Cancelled;
    return;
  }
  // primed is true because Prime fetched the first detail; Generate must not call BeforePrint or
  // OnNeedData again for it.
  StartJob(std::move(printer), true);
}

void TQuickRep::StartJob(std::unique_ptr<QPrinter> printer, bool primed) {
  job_ = std::make_unique<Job>();
  Job* job = job_.get();
  job->Printer = std::move(printer);
  if (const int64_t details = ExpectedDetails(); details >= 0)
    job->Pages = PageCount(PageSetup, Heights(), details);

  auto* progress = new QProgressDialog(DialogParent());
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Printing - ") + classlib::Application().Title());
  progress->setLabelText(QStringLiteral("Printing..."));
  progress->setCancelButtonText(QStringLiteral("Cancel"));
  // With the page count unknown the range is 0 to 0, which QProgressDialog shows as a busy
  // indicator.
  progress->setRange(0, static_cast<int>(std::min<int64_t>(job->Pages, INT_MAX)));
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setMinimumDuration(400);
  progress->setMinimumWidth(360);
  progress->setValue(0);
  // Only sets a flag; the worker sees it at the next page boundary, and the progress callback's
  // false answer ends Generate with Cancelled.
  connect(progress, &QProgressDialog::canceled, this, [job] { job->Cancel = true; });
  job->Progress = progress;

  // The lambda captures the raw Job; it stays valid because JobEnded and CancelPrint join this
  // thread before the Job is destroyed.
  job->Thread = std::thread([this, job, primed] {
    Run run;
    run.Primed = primed;
    run.Progress = [this, job](int page) {
      job->Page = page;
      // exchange returns the old flag, so only the first page after each UpdateProgress posts a
      // new call; later pages just overwrite Page.
      if (!job->ProgressPosted.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { UpdateProgress(); }, Qt::QueuedConnection);
      return !job->Cancel;
    };
    job->Result = PrintRun(*job->Printer, run);
    job->Error = run.Error;
    job->Failure = run.Failure;
    // Queued to this object's thread, so JobEnded runs on the user-interface thread once the
    // worker has no more work to do.
    QMetaObject::invokeMethod(
        this, [this] { JobEnded(); }, Qt::QueuedConnection);
  });
}

void TQuickRep::UpdateProgress() {
  if (!job_) return;
  // Cleared before Page is read, so a page finished after this point posts a fresh update and is
  // not lost.
  job_->ProgressPosted = false;
  const int page = job_->Page;
  if (QProgressDialog* progress = job_->Progress) {
    progress->setLabelText(
        job_->Pages > 0 ? QStringLiteral("Printing page %1 of %2").arg(Grouped(page), Grouped(job_->Pages))
                        : QStringLiteral("Printing page %1").arg(Grouped(page)));
    // Clamped to the maximum, which is 0 when the page count is unknown.
    progress->setValue(static_cast<int>(std::min<int64_t>(page, progress->maximum())));
  }
}

void TQuickRep::JobEnded() {
  if (!job_) return;
  // job_ is emptied first, so Printing() is false while the error box or exception handler runs,
  // and a second queued JobEnded finds nothing.
  std::unique_ptr<Job> job = std::move(job_);
  // The worker posted this call as its last step, so the join waits only for the thread to exit.
  if (job->Thread.joinable()) job->Thread.join();
  if (job->Progress) job->Progress->close();
  lastResult_ = job->Result;
  if (job->Error) {
    try {
      std::rethrow_exception(job->Error);
    } catch (...) {
      classlib::Application().HandleException(this);
    }
  } else if (job->Result == TQRResult::Failed) {
    std::string text = "The listing could not be printed.";
    if (!job->Failure.empty()) text += "\n\n" + job->Failure;
    platform::ShowMessage(classlib::Application().Title().toStdString(), text, platform::Buttons::Ok,
                          platform::Icon::Error);
  }
  emit PrintDone(lastResult_);
}

void TQuickRep::CancelPrint() {
  if (!job_) return;
  // A JobEnded call the worker already queued will find job_ empty and do nothing, so PrintDone is
  // not emitted for a cancelled print.
  std::unique_ptr<Job> job = std::move(job_);
  job->Cancel = true;
  if (job->Thread.joinable()) job->Thread.join();
  if (job->Progress) job->Progress->close();
  // A worker that finished before seeing the cancel keeps its Done result.
  lastResult_ = job->Result == TQRResult::Done ? TQRResult::Done : TQRResult::Cancelled;
}

void TQuickRep::Preview() {
  if (job_) return;
  if (!Prime()) return;
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  SetupPrinter(*printer, PageSetup);
  // The preview's runs are started with CallAfterPrint false, so AfterPrint is called here on
  // close, or by the print job when the person chose to print from the preview.
  if (ShowPreview(*printer))
    StartJob(std::move(printer), false);
  else if (AfterPrint)
    AfterPrint(this);
}

bool TQuickRep::ShowPreview(QPrinter& printer) {
  QPrintPreviewDialog dialog(&printer, DialogParent());
  auto* view = dialog.findChild<QPrintPreviewWidget*>();
  const int64_t details = ExpectedDetails();
  const int pages =
      details >= 0 ? static_cast<int>(std::min<int64_t>(PageCount(PageSetup, Heights(), details), INT_MAX))
                   : -1;
  // Qt's preview keeps every page it is given: a long report is shown a run of pages at a time.
  const bool paged = pages < 0 || pages > PreviewPages;
  int start = 1;
  int drawn = 0;
  bool primed = true;
  bool printAsked = false;
  QAction* earlier = nullptr;
  QAction* later = nullptr;
  QSpinBox* pageBox = nullptr;

  auto update = [&] {
    // With an unknown count, a run that drew all PreviewPages pages may have more after it; a
    // shorter run was the last.
    const bool more = pages >= 0 ? start + PreviewPages <= pages : drawn == PreviewPages;
    QString title = QStringLiteral("Print preview");
    if (pageBox) {
      earlier->setEnabled(start > 1);
      later->setEnabled(more);
      const int last = start + std::max(drawn, 1) - 1;
      title +=
          pages >= 0
              ? QStringLiteral(": pages %1 to %2 of %3").arg(Grouped(start), Grouped(last), Grouped(pages))
              : QStringLiteral(": pages %1 to %2").arg(Grouped(start), Grouped(last));
      // Blocks valueChanged so that updating the box to match the view does not call showPage and
      // move the view again.
      const QSignalBlocker quiet(pageBox);
      pageBox->setValue(start + std::max(view->currentPage(), 1) - 1);
    }
    dialog.setWindowTitle(title + QStringLiteral(" - ") + classlib::Application().Title());
  };

  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* target) {
    // The dialog's own Print button hands over the real printer: that print runs on the worker
    // with its progress window once the preview has closed.
    if (target->paintEngine() && target->paintEngine()->type() != QPaintEngine::Picture) {
      printAsked = true;
      return;
    }
    Run run;
    // Only the first run on page one may use the data Prime fetched; any later run (another start,
    // or a repaint) starts the data again from BeforePrint.
    run.Primed = std::exchange(primed, false) && start == 1;
    run.FirstPage = start;
    // The run stops at the last page of its run; pages before start are generated but not drawn.
    run.LastPage = paged ? start + PreviewPages - 1 : INT_MAX;
    run.CallAfterPrint = false;
    PageDrawer drawer(*this, *target);
    run.Draw = [&](const TQRPageLayout& layout, const TQRPageTexts& texts) {
      return drawer.Draw(layout, texts);
    };
    lastResult_ = Generate(run);
    if (drawer.Active()) drawer.End();
    // Recorded so update can tell a full run from the report's last, short one.
    drawn = drawer.Drawn;
    // The exception is rethrown inside Guarded on this thread so it is handled as an error of this
    // report, after the pages drawn so far are kept.
    if (run.Error) classlib::Guarded(this, [&] { std::rethrow_exception(run.Error); });
  });

  if (paged && view) {
    // Shows a page by its number in the whole report, moving to its run when needed.
    auto showPage = [&, view](int page) {
      page = std::max(page, 1);
      // Clamped to the known count; with an unknown count only the lower bound applies.
      if (pages > 0) page = std::min(page, pages);
      // Example: page 450 lies in the run from 401, so the run is redrawn and the view shows its
      // page 50.
      if (const int runStart = PreviewRunStart(page); runStart != start) {
        start = runStart;
        view->updatePreview();
      }
      view->setCurrentPage(page - start + 1);
      // A page set from code goes untold; the dialog's own buttons and ours follow this.
      emit view->previewChanged();
    };
    // The run's own page number gives way to the page in the whole listing, in the same place.
    QToolBar* bar = dialog.findChild<QToolBar*>();
    if (!bar) bar = new QToolBar(&dialog);
    QAction* place = nullptr;
    // The widget whose child is a line edit and not a combo box is taken as the dialog's page
    // number field; it is hidden and our controls go in its place.
    for (QAction* a : bar->actions())
      if (QWidget* w = bar->widgetForAction(a);
          w && w->findChild<QLineEdit*>() && !qobject_cast<QComboBox*>(w) && !w->findChild<QComboBox*>())
        place = a;
    if (place) place->setVisible(false);
    earlier = new QAction(dialog.style()->standardIcon(QStyle::SP_MediaSkipBackward),
                          QStringLiteral("Previous pages"), bar);
    earlier->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    bar->insertAction(place, earlier);
    // Moves to the page before the run, that is, the last page of the previous run: from 401 it
    // shows page 400 in the run from 201.
    connect(earlier, &QAction::triggered, &dialog, [&, showPage] { showPage(start - 1); });
    bar->insertWidget(place, new QLabel(QStringLiteral(" Page "), bar));
    pageBox = new QSpinBox(bar);
    pageBox->setRange(1, pages > 0 ? pages : INT_MAX);
    if (pages > 0) pageBox->setSuffix(QStringLiteral(" of ") + Grouped(pages));
    pageBox->setGroupSeparatorShown(true);
    // The box then signals only when editing ends, not at each digit typed, so typing 450 does not
    // first jump to pages 4 and 45.
    pageBox->setKeyboardTracking(false);
    pageBox->setToolTip(QStringLiteral("Page in the whole listing"));
    bar->insertWidget(place, pageBox);
    connect(pageBox, &QSpinBox::valueChanged, &dialog, [&, showPage](int page) { showPage(page); });
    later = new QAction(dialog.style()->standardIcon(QStyle::SP_MediaSkipForward),
                        QStringLiteral("Next pages"), bar);
    later->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    bar->insertAction(place, later);
    // Goes to the first page of the next run.
    connect(later, &QAction::triggered, &dialog, [&, showPage] { showPage(start + PreviewPages); });
    connect(view, &QPrintPreviewWidget::previewChanged, &dialog, [&] { update(); });
    // The dialog's own page buttons move the view without telling: follow its scrolling too.
    if (auto* pane = view->findChild<QAbstractScrollArea*>())
      connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, &dialog, [&] { update(); });
  }
  update();
  // Used when the dialog has no screen.
  const QSize room = dialog.screen() ? dialog.screen()->availableSize() : QSize(1000, 1100);
  // The dialog is at most 1000 by 1100 and at most nine tenths of the screen in each direction.
  dialog.resize(std::min(1000, room.width() * 9 / 10), std::min(1100, room.height() * 9 / 10));
  if (Runner()) {
    Runner()(dialog);
  } else {
    classlib::ExecDialog(dialog);
  }
  return printAsked;
}
