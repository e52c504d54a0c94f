// The check every shown window gets under the dialog runner: a label's Alt key that names no field,
// a Help button that is greyed or does nothing, sheets whose pages share one picture and rows that
// read "\" for a name; and where a Help button bound the programs' way
// goes when the window's owner takes no Help (the program's own section of the help page).
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "ui/core/command.h"
#include "ui/core/follow_choice.h"
#include "ui/core/help.h"
#include "ui/core/window_check.h"

using namespace ui;
namespace pt = platform::testing;

namespace {

// A dialog of one label and one field, or of one Help button, made as a case says.
struct Case {
  const char* what;
  std::function<void(QDialog&, QVBoxLayout&)> make;
  // The exact texts the check must return, in its order; an empty list means it has nothing to
  // name.
  QStringList faults;
};

// Each case's dialog shown at its own size (no frame fault in these), judged as it shows.
template <std::size_t N>
void expectFaults(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog d;
    auto* v = new QVBoxLayout(&d);
    // Ties the dialog to its layout's size. With a frame the user can resize, a further fault
    // would come up in the cases, as the frame test below shows.
    v->setSizeConstraint(QLayout::SetFixedSize);
    c.make(d, *v);
    // Shown before it is judged: a hidden label is not reported, and before show() nothing in the
    // dialog is visible.
    d.show();
    EXPECT_EQ(WindowFaults(d), c.faults);
  }
}

}  // namespace

TEST(WindowCheck, FindsAltKeysThatNameNoFieldAndHelpThatCannotAct) {
  const Case cases[] = {
      {"label with its field",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("&Named:"), &d);
         auto* e = new QLineEdit(&d);
         l->setBuddy(e);
         v.addWidget(l);
         v.addWidget(e);
       },
       {}},
      {"label without a field",
       [](QDialog& d, QVBoxLayout& v) { v.addWidget(new QLabel(QStringLiteral("&Named:"), &d)); },
       {QStringLiteral("label \"&Named:\" has an Alt key but names no field")}},
      {"an ampersand written out, and one before a space",
       [](QDialog& d, QVBoxLayout& v) {
         // "&&" draws one '&', and an '&' before a space marks no letter, so neither label
         // promises an Alt key.
         v.addWidget(new QLabel(QStringLiteral("R&&D"), &d));
         v.addWidget(new QLabel(QStringLiteral("Tom & Jerry"), &d));
       },
       {}},
      {"a file's name shown as plain text",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("/home/me/R&D/a&b.txt"), &d);
         // In plain text the check takes each '&' as part of the name; otherwise R&D would look
         // like a label with Alt+D.
         l->setTextFormat(Qt::PlainText);
         v.addWidget(l);
       },
       {}},
      {"rich text",
       [](QDialog& d, QVBoxLayout& v) { v.addWidget(new QLabel(QStringLiteral("<b>a&amp;b</b>"), &d)); },
       {}},
      {"hidden label",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("&Hidden:"), &d);
         l->hide();
         v.addWidget(l);
       },
       {}},
      {"a label on a tab not chosen",
       [](QDialog& d, QVBoxLayout& v) {
         // The second page is out of sight as well, but a click on its tab brings it up, so its
         // label is reported all the same.
         auto* tabs = new QTabWidget(&d);
         tabs->addTab(new QLabel(QStringLiteral("First")), QStringLiteral("One"));
         auto* second = new QWidget;
         (new QVBoxLayout(second))->addWidget(new QLabel(QStringLiteral("&Second:")));
         tabs->addTab(second, QStringLiteral("Two"));
         v.addWidget(tabs);
       },
       {QStringLiteral("label \"&Second:\" has an Alt key but names no field")}},
      {"Help created greyed",
       [](QDialog& d, QVBoxLayout& v) {
         auto* h = new QPushButton(QStringLiteral("&Help"), &d);
         QObject::connect(h, &QPushButton::clicked, &d, [] {});
         h->setEnabled(false);
         v.addWidget(h);
       },
       {QStringLiteral("Help is greyed")}},
      {"Help never connected",
       [](QDialog& d, QVBoxLayout& v) { v.addWidget(new QPushButton(QStringLiteral("Help"), &d)); },
       {QStringLiteral("Help does nothing")}},
      {"a tool bar's Help, its command not yet updated",
       [](QDialog& d, QVBoxLayout& v) {
         auto* bar = new QToolBar(&d);
         // A tool bar's command may be greyed until its first update, so this Help is not
         // reported, unlike a greyed push button.
         bar->addAction(QStringLiteral("Help"))->setEnabled(false);
         v.addWidget(bar);
       },
       {}},
      {"Help of a button box nobody asks",
       [](QDialog& d, QVBoxLayout& v) {
         // The box itself listens to its buttons and passes a Help press on as helpRequested; with
         // nobody connected to that signal the press has no effect.
         v.addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, &d));
       },
       {QStringLiteral("Help does nothing")}},
      {"Help of a button box that asks",
       [](QDialog& d, QVBoxLayout& v) {
         auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, &d);
         QObject::connect(box, &QDialogButtonBox::helpRequested, &d, [] {});
         v.addWidget(box);
       },
       {}},
      {"Help of a button box bound the programs' way",
       [](QDialog& d, QVBoxLayout& v) {
         auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, &d);
         // Here the button itself is bound and the case connects nothing to helpRequested, so the
         // check has to accept either way.
         BindHelpButton(*box->button(QDialogButtonBox::Help), d);
         v.addWidget(box);
       },
       {}},
  };
  // The dialogs have no owner to take Help, so the bound button needs the program's section;
  // without it BindHelpButton greys the button and the last case would report that.
  SetProgramHelpSection(QStringLiteral("discforge"));
  expectFaults(cases);
  SetProgramHelpSection(QString());
}

// What a window shows of its own: each page of a sheet its own picture, and rows named for the user
// (a layout's root by its name, not the "\" the layout keeps).
TEST(WindowCheck, FindsPagesSharingOnePictureAndRowsReadingTheLayoutsRoot) {
  auto picture = [](QColor colour) {
    // Each call makes a new pixmap, so two pages of one colour hold separate pictures with equal
    // pixels; the check has to compare what is drawn, not whose copy it is.
    QPixmap p(32, 32);
    p.fill(colour);
    return p;
  };
  // A sheet of pages, each with the picture given (none: a page of text alone).
  auto sheet = [picture](std::vector<std::pair<const char*, QColor>> pages) {
    // Returns the function that builds the sheet. It runs later, when this call's arguments are
    // gone, so it keeps its own copies.
    return [=](QDialog& d, QVBoxLayout& v) {
      auto* tabs = new QTabWidget(&d);
      for (const auto& [title, colour] : pages) {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        // A default QColor is not valid and marks a page without a picture. Such pages must not be
        // reported as sharing one.
        if (colour.isValid()) {
          auto* icon = new QLabel;
          icon->setPixmap(picture(colour));
          l->addWidget(icon);
        }
        l->addWidget(new QLabel(QString::fromUtf8(title)));
        tabs->addTab(page, QString::fromUtf8(title));
      }
      v.addWidget(tabs);
    };
  };
  const Case cases[] = {
      {"pages with pictures of their own",
       sheet({{"All", Qt::red}, {"Transfer rate", Qt::blue}, {"Recorder", Qt::green}}),
       {}},
      {"two pages sharing a picture",
       sheet({{"All", Qt::red}, {"Transfer rate", Qt::blue}, {"CD-ROM", Qt::blue}}),
       {QStringLiteral("pages \"Transfer rate\" and \"CD-ROM\" show one picture")}},
      {"pages of text alone", sheet({{"General", QColor()}, {"Tracks", QColor()}}), {}},
      {"a drop-down list of folders from the layout's name",
       [](QDialog& d, QVBoxLayout& v) {
         auto* combo = new QComboBox(&d);
         combo->addItems({QStringLiteral("WIZDISC"), QStringLiteral("  PAYLOAD")});
         v.addWidget(combo);
       },
       {}},
      {"a drop-down list from the layout's inner root",
       [](QDialog& d, QVBoxLayout& v) {
         auto* combo = new QComboBox(&d);
         combo->addItems({QStringLiteral("\\"), QStringLiteral("  PAYLOAD")});
         v.addWidget(combo);
       },
       {QStringLiteral("a row reads \"\\\" where a name belongs")}},
      {"a tree rooted at the inner root, a path below",
       [](QDialog& d, QVBoxLayout& v) {
         auto* tree = new QTreeWidget(&d);
         // The root row is reported, once. Its child also begins with "\" but goes on with a path,
         // so a row counts only when "\" is all it says.
         auto* root = new QTreeWidgetItem(tree, {QStringLiteral("\\")});
         new QTreeWidgetItem(root, {QStringLiteral("\\PAYLOAD\\A.TXT")});
         v.addWidget(tree);
       },
       {QStringLiteral("a row reads \"\\\" where a name belongs")}},
      {"a path that starts at the root",
       [](QDialog& d, QVBoxLayout& v) {
         auto* tree = new QTreeWidget(&d);
         new QTreeWidgetItem(tree, {QStringLiteral("\\PAYLOAD")});
         v.addWidget(tree);
       },
       {}},
  };
  expectFaults(cases);
}

// A window whose owner takes no Help (a program without a main window, a wizard that is the whole
// program) opens the program's section; without one, its Help is greyed as before.
TEST(WindowCheck, HelpWithoutAnOwnerOpensTheProgramsSection) {
  pt::TempDir folder;
  std::ofstream(folder / "discforge.html") << "<html></html>";
  SetHelpFolder(QString::fromStdString(folder.path().string()));
  std::vector<QUrl> shown;
  SetHelpViewer([&](const QUrl& url) {
    shown.push_back(url);
    return true;
  });
  for (const QString& section : {QString(), QStringLiteral("discdup")}) {
    SCOPED_TRACE(section.toStdString());
    shown.clear();
    SetProgramHelpSection(section);
    QDialog d;
    auto* help = new QPushButton(QStringLiteral("&Help"), &d);
    // The section is set before this call, and the button's state is checked straight after it:
    // greyed without a section, enabled with one.
    BindHelpButton(*help, d);
    EXPECT_EQ(help->isEnabled(), !section.isEmpty());
    // click() does nothing on a disabled button, so the first pass must open no page.
    help->click();
    if (section.isEmpty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].toString(),
                QString::fromStdString("file://" + (folder / "discforge.html").string() + "#discdup"));
    }
  }
  SetProgramHelpSection(QString());
  SetHelpViewer(nullptr);
  SetHelpFolder(QString());
}

// ---- Controls that follow a list's choice

namespace {

// A list of two rows and a Properties button the dialog greys while no row is chosen.
struct ChoiceDialog {
  // Comes first because the members after it take it as parent while they are being made; it also
  // deletes them.
  QDialog dialog;
  QListWidget* list = new QListWidget(&dialog);
  QPushButton* properties = new QPushButton(QStringLiteral("&Properties"), &dialog);
  QPushButton* other = new QPushButton(QStringLiteral("Other"), &dialog);
  ChoiceDialog() {
    auto* v = new QVBoxLayout(&dialog);
    v->setSizeConstraint(QLayout::SetFixedSize);
    v->addWidget(list);
    v->addWidget(properties);
    v->addWidget(other);
    list->addItems({QStringLiteral("first"), QStringLiteral("second")});
    // Starts with neither a current nor a selected row, and with the button greyed to match, so
    // that each change comes from the case's own act.
    list->setCurrentRow(-1);
    list->clearSelection();
    properties->setEnabled(false);
  }
  // The one computation both the dialog and the check use. It reads the selection and not the
  // current row, which is why the moment it runs at matters.
  void update() const { properties->setEnabled(!list->selectedItems().isEmpty()); }
  // In the coordinates of the list's viewport, so the clicks have to be sent to viewport() and not
  // to the list.
  QPoint row(int r) const { return list->visualItemRect(list->item(r)).center(); }
};

}  // namespace

// A click makes a row current before it selects it: a dialog that greys its controls from the
// selection at the current row's change shows them stale, which the check names; one that follows
// the choice shows them right whether the row came by a click, a key or a double click. Controls
// the computation does not touch are never named.
TEST(WindowCheck, NamesAControlGreyedOtherwiseThanItsListsChoiceSays) {
  struct Case {
    const char* what;
    bool follows;  // FollowChoice, else only the current row's change
    std::function<void(ChoiceDialog&)> act;
    QStringList faults;
  };
  const Case cases[] = {
      {"a click, followed",
       true,
       [](ChoiceDialog& c) { QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, c.row(0)); },
       {}},
      {"a double click, followed",
       true,
       [](ChoiceDialog& c) { QTest::mouseDClick(c.list->viewport(), Qt::LeftButton, {}, c.row(1)); },
       {}},
      {"a key, followed",
       true,
       [](ChoiceDialog& c) {
         c.list->setFocus();
         QTest::keyClick(c.list, Qt::Key_Down);
       },
       {}},
      {"chosen by the program, followed", true, [](ChoiceDialog& c) { c.list->setCurrentRow(1); }, {}},
      {"a click, only the current row's change",
       false,
       [](ChoiceDialog& c) { QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, c.row(0)); },
       {QStringLiteral("\"Properties\" is greyed though the row chosen in its list enables it")}},
      {"greyed again by other code after the choice",
       true,
       [](ChoiceDialog& c) {
         c.list->setCurrentRow(0);
         c.properties->setEnabled(false);
       },
       {QStringLiteral("\"Properties\" is greyed though the row chosen in its list enables it")}},
      {"enabled by other code with nothing chosen",
       true,
       [](ChoiceDialog& c) { c.properties->setEnabled(true); },
       {QStringLiteral("\"Properties\" is enabled though the row chosen in its list greys it")}},
      {"another control greyed for its own reason", true, [](ChoiceDialog& c) { c.other->setEnabled(false); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceDialog d;
    if (c.follows) {
      // Runs update() however the row came to be chosen, and gives the check the same computation
      // to compare with.
      FollowChoice(*d.list, [&d] { d.update(); });
    } else {
      // A click changes the current row first, when selectedItems() is still empty, so update()
      // greys the button; the selection that follows runs nothing.
      QObject::connect(d.list, &QListWidget::currentRowChanged, &d.dialog, [&d] { d.update(); });
      // Hands the computation to the check without running it at each change, else the stale
      // button would be put right and there would be nothing to find.
      KeepChoiceUpdate(*d.list, [&d] { d.update(); });
    }
    // The rows have a place to click only once the list is laid out and shown.
    d.dialog.show();
    c.act(d);
    // Kept before the check, because comparing against the computation may mean running it, and
    // that sets the button.
    const bool shown = d.properties->isEnabled(), otherShown = d.other->isEnabled();
    EXPECT_EQ(WindowFaults(d.dialog), c.faults);
    // The check leaves the window as it showed.
    EXPECT_EQ(d.properties->isEnabled(), shown);
    EXPECT_EQ(d.other->isEnabled(), otherShown);
  }
}

// A dialog's frame keeps Move and Close and its own size, unless it is one a user sizes (the
// desktop's file dialog); a plain window's frame offers Minimize and Maximize.
TEST(WindowCheck, FindsAFrameADialogDoesNotHave) {
  struct FrameCase {
    const char* what;
    std::function<std::unique_ptr<QDialog>()> make;
    QStringList faults;
  };
  const QString resized = QStringLiteral("the frame lets the window be resized");
  const QString minimize = QStringLiteral("the frame offers Minimize");
  const QString maximize = QStringLiteral("the frame offers Maximize");
  // The size constraint decides the resizing fault: SetFixedSize holds the window at its layout's
  // size, while SetDefaultConstraint and SetMinimumSize leave it free to grow. The raw pointer is
  // owned by the returned unique_ptr.
  const auto laidOut = [](QDialog* d, QLayout::SizeConstraint constraint) {
    auto* v = new QVBoxLayout(d);
    v->setSizeConstraint(constraint);
    v->addWidget(new QLineEdit(d));
    return std::unique_ptr<QDialog>(d);
  };
  const FrameCase cases[] = {
      {"a dialog of its layout's size", [&] { return laidOut(new QDialog, QLayout::SetFixedSize); }, {}},
      {"a dialog the user may size", [&] { return laidOut(new QDialog, QLayout::SetDefaultConstraint); }, {resized}},
      {"a dialog that only grows", [&] { return laidOut(new QDialog, QLayout::SetMinimumSize); }, {resized}},
      {"a dialog given Minimize and Maximize",
       [&] {
         // Once a button hint is given, Qt adds no defaults of its own, so Close has to be named
         // as well.
         auto* d = new QDialog(nullptr, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
         return laidOut(d, QLayout::SetFixedSize);
       },
       {minimize, maximize}},
      {"a dialog made a plain window",
       [&] {
         auto* d = new QDialog;
         // With the bare window type Qt adds its default frame, which has Minimize and Maximize;
         // with a layout that lets the size change, all three faults come up.
         d->setWindowFlags(Qt::Window);
         return laidOut(d, QLayout::SetDefaultConstraint);
       },
       {minimize, maximize, resized}},
      {"a plain window with Move and Close",
       [&] {
         auto* d = new QDialog;
         // CustomizeWindowHint turns the defaults off, which leaves title, system menu and Close.
         // A plain window is therefore judged by what its frame offers, not by its type.
         d->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
         return laidOut(d, QLayout::SetFixedSize);
       },
       {}},
      {"a splash without a frame",
       [&] {
         // Without a frame there is nothing for the user to drag or press, so a layout that could
         // be resized is not reported.
         auto* d = new QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
         d->move(0, 0);
         return laidOut(d, QLayout::SetDefaultConstraint);
       },
       {}},
      {"the desktop's file dialog",
       [] {
         auto d = std::make_unique<QFileDialog>();
         // Otherwise Qt may show the platform's own dialog in place of its widgets.
         d->setOption(QFileDialog::DontUseNativeDialog);
         return std::unique_ptr<QDialog>(std::move(d));
       },
       {}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<QDialog> d = c.make();
    d->show();
    EXPECT_EQ(WindowFaults(*d), c.faults);
  }
}

// A dialog opens centred on its owner while the owner shows, else on the screen; moved back onto
// the screen where centring would put it past an edge.
TEST(WindowCheck, FindsADialogAwayFromTheCentreItBelongsAt) {
  // The area without panels and docks; it need not begin at 0,0, so the places below are worked
  // out from this rectangle.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct PlaceCase {
    const char* what;
    bool ownerShows;
    QPoint ownerAt;  // from the screen's top left
    std::function<QPoint(const QRect& owner, const QSize& size)> at;
    bool fault;
  };
  const auto centredOn = [](const QRect& r, const QSize& size) {
    // Half the size back from the centre: a dialog of 600 by 480 starts 300 left of it and 240
    // above.
    return r.center() - QPoint(size.width() / 2, size.height() / 2);
  };
  const PlaceCase cases[] = {
      {"centred on its owner", true, {100, 80}, [&](const QRect& o, const QSize& s) { return centredOn(o, s); }, false},
      {"at the screen's corner", true, {100, 80}, [&](const QRect&, const QSize&) { return screen.topLeft(); }, true},
      // Away from its owner but not at the corner: an owner the window manager still moves looks
      // the same for a moment, so only the corner is named.
      {"on the screen's centre, away from its owner",
       true,
       {0, 0},
       [&](const QRect&, const QSize& s) { return centredOn(screen, s); },
       false},
      {"its owner hidden, on the screen's centre",
       false,
       {0, 0},
       [&](const QRect&, const QSize& s) { return centredOn(screen, s); },
       false},
      {"its owner hidden, at the screen's corner",
       false,
       {0, 0},
       [&](const QRect&, const QSize&) { return screen.topLeft(); },
       true},
      {"its owner at the screen's corner, kept on the screen",
       true,
       {0, 0},
       [&](const QRect&, const QSize&) { return screen.topLeft(); },
       false},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget owner;
    owner.setGeometry(QRect(screen.topLeft() + c.ownerAt, QSize(screen.width() / 2, screen.height() / 2)));
    if (c.ownerShows) owner.show();
    QDialog d(&owner);
    (new QVBoxLayout(&d))->addWidget(new QLineEdit(&d));
    // The sizes make the last case come out. On a screen of 1000 by 800 the owner is 500 by 400
    // and the dialog 600 by 480. With the owner in the corner, centring gives about -50, -40,
    // which is off the screen, so the corner itself is right. With the owner at 100, 80 it gives
    // about 50, 40, which fits.
    d.setFixedSize(screen.size() * 0.6);
    // A place given before show() is kept; without one Qt would choose where the dialog opens.
    d.move(c.at(owner.frameGeometry(), d.size()));
    d.show();
    const QStringList faults = WindowFaults(d);
    EXPECT_EQ(faults.size(), c.fault ? 1 : 0) << faults.join(QLatin1Char('\n')).toStdString();
    // EXPECT does not stop the test, so the list is asked again before its first entry is read.
    // Only the start of the text is compared.
    if (c.fault && !faults.isEmpty())
      EXPECT_TRUE(faults[0].startsWith(QStringLiteral("opens at"))) << faults[0].toStdString();
  }
}

// Alt keys a user looks for: a label that names a field (its buddy, or the field made right after
// it) and has none, and a text that meant one drawn where nothing takes it, '&' and all.
TEST(WindowCheck, FindsLabelsWithoutAnAltKeyAndAmpersandsDrawnAsTheyStand) {
  const Case cases[] = {
      {"a buddy's label without a letter",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("Recording speed:"), &d);
         auto* c = new QComboBox(&d);
         l->setBuddy(c);
         v.addWidget(l);
         v.addWidget(c);
       },
       {QStringLiteral("label \"Recording speed:\" names a field but has no Alt key")}},
      {"captions beside read-only boxes that show values",
       [](QDialog& d, QVBoxLayout& v) {
         auto* e = new QLineEdit(QStringLiteral("PHOTOS"), &d);
         // A read-only box only shows a value, so its caption needs no key to reach it.
         e->setReadOnly(true);
         v.addWidget(new QLabel(QStringLiteral("Volume Label:"), &d));
         v.addWidget(e);
         auto* t = new QPlainTextEdit(&d);
         t->setReadOnly(true);
         v.addWidget(new QLabel(QStringLiteral("Notes:"), &d));
         v.addWidget(t);
         auto* form = new QFormLayout;
         auto* n = new QLineEdit(QStringLiteral("1"), &d);
         n->setReadOnly(true);
         // addRow() makes the box the buddy of the caption it creates, so even a set buddy does
         // not count when the box is read-only.
         form->addRow(QStringLiteral("Number of Images:"), n);
         v.addLayout(form);
       },
       {}},
      {"a label made right before its field, greyed",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("Volume label:"), &d);
         // Being greyed does not excuse the label, which can be enabled later.
         l->setEnabled(false);
         v.addWidget(l);
         v.addWidget(new QLineEdit(&d));
       },
       {QStringLiteral("label \"Volume label:\" names a field but has no Alt key")}},
      {"a label before a spin box and before a list",
       [](QDialog& d, QVBoxLayout& v) {
         // No buddy is set in this case; the field made right after each label is taken as the one
         // it names.
         v.addWidget(new QLabel(QStringLiteral("Copies:"), &d));
         v.addWidget(new QSpinBox(&d));
         v.addWidget(new QLabel(QStringLiteral("Problems:"), &d));
         v.addWidget(new QListWidget(&d));
       },
       {QStringLiteral("label \"Copies:\" names a field but has no Alt key"),
        QStringLiteral("label \"Problems:\" names a field but has no Alt key")}},
      {"a caption over the box made before it, and one beside a slider",
       [](QDialog& d, QVBoxLayout& v) {
         // The field is made before its caption, and so is the slider below, so the order of
         // making does not tie them. What does is their place: the caption stands over or beside
         // its field.
         auto* e = new QLineEdit(&d);
         v.addWidget(new QLabel(QStringLiteral("Sample Rate (Hz):"), &d));
         v.addWidget(e);
         auto* row = new QHBoxLayout;
         auto* s = new QSlider(&d);
         row->addWidget(new QLabel(QStringLiteral("Amount:"), &d));
         row->addWidget(s);
         v.addLayout(row);
       },
       {QStringLiteral("label \"Sample Rate (Hz):\" names a field but has no Alt key"),
        QStringLiteral("label \"Amount:\" names a field but has no Alt key")}},
      {"a label with its letter, a sentence before a field, a caption before a value",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("Number of &copies:"), &d);
         auto* e = new QLineEdit(&d);
         l->setBuddy(e);
         v.addWidget(l);
         v.addWidget(e);
         // A sentence that ends in a full stop is no caption, though a field follows it.
         v.addWidget(new QLabel(QStringLiteral("Select the recorder from the following list."), &d));
         v.addWidget(new QComboBox(&d));
         // What follows this caption is a label with the value, so the line edit after that is not
         // taken as its field.
         v.addWidget(new QLabel(QStringLiteral("Size:"), &d));
         v.addWidget(new QLabel(QStringLiteral("12 KB"), &d));
         v.addWidget(new QLineEdit(&d));
       },
       {}},
      {"an Alt key meant in a drop-down list, a list, a column's title and the title",
       [](QDialog& d, QVBoxLayout& v) {
         // Set first but reported last: the rows and column titles come before the window's title
         // in the list.
         d.setWindowTitle(QStringLiteral("&Find"));
         auto* c = new QComboBox(&d);
         // Rows, column titles and window titles draw their text as it is, so an '&' meant for an
         // Alt key appears on screen.
         c->addItems({QStringLiteral("None"), QStringLiteral("&Use Track")});
         auto* l = new QListWidget(&d);
         l->addItem(QStringLiteral("&Find..."));
         auto* t = new QTreeWidget(&d);
         t->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("&Size")});
         v.addWidget(c);
         v.addWidget(l);
         v.addWidget(t);
       },
       {QStringLiteral("\"&Use Track\" shows its '&'"), QStringLiteral("\"&Find...\" shows its '&'"),
        QStringLiteral("\"&Size\" shows its '&'"), QStringLiteral("title \"&Find\" shows its '&'")}},
      {"a form's caption of a value",
       [](QDialog& d, QVBoxLayout& v) {
         auto* form = new QFormLayout;
         form->addRow(QStringLiteral("Drive type:"), new QLabel(QStringLiteral("Fixed"), &d));
         v.addLayout(form);
       },
       {}},
      {"two controls of a page on one letter, and pages of a stack each on their own",
       [](QDialog& d, QVBoxLayout& v) {
         auto* stack = new QStackedWidget(&d);
         // Only one page of a stack shows at a time, so the two "&Name:" labels do not clash with
         // each other. "&Next >" stands outside the stack and shows beside either page, so the
         // clash on N is reported, and only once.
         for (const char* name : {"&Name:", "&Name:"}) {
           auto* page = new QWidget;
           auto* l = new QLabel(QString::fromLatin1(name), page);
           auto* e = new QLineEdit(page);
           l->setBuddy(e);
           auto* column = new QVBoxLayout(page);
           column->addWidget(l);
           column->addWidget(e);
           stack->addWidget(page);
         }
         v.addWidget(stack);
         v.addWidget(new QPushButton(QStringLiteral("&Next >"), &d));
         v.addWidget(new QPushButton(QStringLiteral("&Back"), &d));
       },
       {QStringLiteral("\"&Name:\" and \"&Next >\" share Alt+N")}},
      {"an ampersand of the data's own",
       [](QDialog& d, QVBoxLayout& v) {
         d.setWindowTitle(QStringLiteral("R&D - Tom & Jerry"));
         auto* c = new QComboBox(&d);
         // An '&' inside a word, before a space or doubled belongs to the data; in "&Use Track"
         // above it opens the word and was meant as a key.
         c->addItems({QStringLiteral("R&D.wav"), QStringLiteral("Salt & pepper"), QStringLiteral("A&&B")});
         v.addWidget(c);
       },
       {}},
  };
  expectFaults(cases);
}
