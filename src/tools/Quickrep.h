#pragma once
// Our band-report engine: a report of bands (a page header on every page, a title on the first, one
// detail band per record, a page footer on every page), placed by a pure layout function and drawn
// with QPainter on a printer, a PDF file or Qt's print preview.
//
// Printing asks for the printer and then produces the report on a worker thread, with a progress
// window that can cancel it; the event handlers run on that thread, so a report hands its handlers
// data that nothing else changes meanwhile. The preview runs on the user-interface thread and draws
// a bounded run of pages at a time, so a report of ninety thousand pages never sits in memory whole.
//
// Lengths are integers in tenths of millimetres, the unit the report's page values are given in.
#include <QFont>
#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "classlib/Forms.h"

class QPainter;
class QPrinter;
class QPrintPreviewDialog;
class QProgressDialog;

enum TQRBandType { rbTitle, rbPageHeader, rbDetail, rbPageFooter };
enum TQRAlignment { taLeftJustify, taRightJustify, taCenter };

// Paper and margins.
struct TQRPage {
  int Length = 2970;
  int Width = 2100;
  int TopMargin = 100;
  int BottomMargin = 100;
  int LeftMargin = 100;
  int RightMargin = 100;
};

// A one-line text; what does not fit its bounds is clipped.
struct TQRLabel {
  std::string Name;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 45;
  TQRAlignment Alignment = taLeftJustify;
  bool AlignToBand = false;  // aligned against the band's edges instead of its own bounds
  double FontSize = 10;      // points
  bool Bold = false;
  bool Italic = false;
  std::string Caption;
};

// A horizontal line.
struct TQRShape {
  std::string Name;
  int Left = 0;
  int Top = 0;
  int Width = 0;
};

class TQRBand {
 public:
  TQRBand(std::string name, TQRBandType type, int height)
      : Name(std::move(name)), BandType(type), Height(height) {}
  std::string Name;
  TQRBandType BandType;
  int Height;

  // The label stays where it is for the band's life, so callers keep the pointer.
  TQRLabel* AddLabel(TQRLabel label);
  void AddShape(TQRShape shape) { shapes_.push_back(std::move(shape)); }
  const std::vector<std::unique_ptr<TQRLabel>>& Labels() const { return labels_; }
  const std::vector<TQRShape>& Shapes() const { return shapes_; }

 private:
  std::vector<std::unique_ptr<TQRLabel>> labels_;
  std::vector<TQRShape> shapes_;
};

// ---------------------------------------------------------------- layout (pure)

struct TQRBandHeights {
  int PageHeader = 0;
  int Title = 0;
  int Detail = 0;
  int PageFooter = 0;
};

struct TQRPlacedBand {
  TQRBandType BandType;
  int Top;          // from the paper's top edge
  int Detail = -1;  // for a detail band, its index among the page's details
  bool operator==(const TQRPlacedBand&) const = default;
};

struct TQRPageLayout {
  int Number = 1;
  int64_t FirstDetail = 0;  // index of the page's first detail in the report
  std::vector<TQRPlacedBand> Bands;
  int Details() const;
};

// How many detail bands page `pageNumber` holds between its header (and title) and its footer;
// at least one, so that a band taller than the page still moves the report on.
int DetailsPerPage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber);
int64_t PageCount(const TQRPage& page, const TQRBandHeights& heights, int64_t details);
// Index of the first detail on that page.
int64_t FirstDetailOfPage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber);
// One page: the header at the top margin, on page one the title below it, the details one under
// the other, the footer ending at the bottom margin.
TQRPageLayout PlacePage(const TQRPage& page, const TQRBandHeights& heights, int pageNumber,
                        int64_t firstDetail, int details);
// Every page of a report of that many details; none for none.
std::vector<TQRPageLayout> LayoutPages(const TQRPage& page, const TQRBandHeights& heights, int64_t details);

// ---------------------------------------------------------------- the report

enum class TQRResult {
  Done,       // every page produced
  Empty,      // no data: nothing printed, no page, no file
  Skipped,    // BeforePrint said not to print
  Cancelled,  // stopped by the person; no output kept
  Failed      // the printer or file failed, or a handler raised
};

// The texts of one page as its events left them, taken band by band in label order.
struct TQRPageTexts {
  std::vector<std::string> Header, Title, Footer;
  std::vector<std::vector<std::string>> Details;
};

class TQuickRep : public classlib::TForm {
  Q_OBJECT
 public:
  explicit TQuickRep(QWidget* owner = nullptr);
  ~TQuickRep() override;

  TQRPage PageSetup;
  QString FontName = QStringLiteral("Arial");

  // One band of each type.
  TQRBand* AddBand(std::string name, TQRBandType type, int height);
  TQRBand* Band(TQRBandType type) const;
  TQRBandHeights Heights() const;

  // The events, in the order they come: BeforePrint once; for each page OnStartPage, then
  // OnNeedData once per detail band until it answers no more data, then OnEndPage; AfterPrint
  // once at the end. A detail fetched when its page is full goes on the next page, so its
  // OnNeedData comes before that page's OnStartPage.
  std::function<void(QObject* Sender, bool& PrintReport)> BeforePrint;
  classlib::TNotifyEvent OnStartPage;
  std::function<void(QObject* Sender, bool& MoreData)> OnNeedData;
  classlib::TNotifyEvent OnEndPage;
  classlib::TNotifyEvent AfterPrint;

  // Asks for a printer (the system's printers, or a PDF file) and produces the report on a worker
  // thread with a progress window; returns at once. Ignored while a print is running. A report
  // without data prints nothing and asks nothing.
  void Print();
  // The print preview, modal; returns when it closes. Ignored while a print is running.
  void Preview();
  bool Printing() const { return job_ != nullptr; }
  // Stops a running print and waits for its thread; what it produced is thrown away.
  void CancelPrint();
  // How the last print or preview ended.
  TQRResult LastResult() const { return lastResult_; }

  // The whole report into the printer, on the calling thread; progress(page) answering false
  // cancels. A PDF file is written beside its name and renamed over it only when complete.
  TQRResult PrintTo(QPrinter& printer, const std::function<bool(int page)>& progress = {});

  // How many details the report will produce, for page counts; -1 when not known.
  virtual int64_t ExpectedDetails() const { return -1; }

  // Pages the preview draws at a time.
  static constexpr int PreviewPages = 200;
  // The first page of the preview's run that shows `page`.
  static int PreviewRunStart(int page);

  // Seams: what asks for the printer (true to print) and what runs the preview. Tests script them;
  // empty restores Qt's print dialog and the dialog's own modal run.
  using PrinterChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;
  using PreviewRunner = std::function<void(QPrintPreviewDialog& preview)>;
  static void SetPrinterChooser(PrinterChooser chooser);
  static void SetPreviewRunner(PreviewRunner runner);

 signals:
  // A print started by Print() has ended (on the user-interface thread).
  void PrintDone(TQRResult result);

 private:
  struct Run;
  struct Job;
  class PageDrawer;
  // Runs the events and hands each page in [run.FirstPage, run.LastPage] to run.Draw.
  TQRResult Generate(Run& run);
  // Generate onto a printer, beginning it only at the first page (so no data makes no file).
  TQRResult PrintRun(QPrinter& printer, Run& run);
  // BeforePrint and the first OnNeedData, on this thread; false (after AfterPrint when the
  // report was to print) when there is nothing to print.
  bool Prime();
  bool ChoosePrinter(QPrinter& printer);
  // Runs the preview; true when the person asked it to print.
  bool ShowPreview(QPrinter& printer);
  void UpdateProgress();
  void CaptureBand(TQRBandType type, std::vector<std::string>& into) const;
  void JobEnded();
  void StartJob(std::unique_ptr<QPrinter> printer, bool primed);

  std::vector<std::unique_ptr<TQRBand>> bands_;
  std::unique_ptr<Job> job_;
  TQRResult lastResult_ = TQRResult::Done;
};
