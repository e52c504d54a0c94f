// The check every shown window gets under the dialog runner: a label's Alt key that names no field,
// and a Help button that is greyed or does nothing; and where a Help button bound the programs' way
// goes when the window's owner takes no Help (the program's own section of the help page).
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "ui/core/command.h"
#include "ui/core/help.h"
#include "ui/core/window_check.h"

using namespace ui;
namespace pt = platform::testing;

namespace {

// A dialog of one label and one field, or of one Help button, made as a case says.
struct Case {
  const char* what;
  std::function<void(QDialog&, QVBoxLayout&)> make;
  QStringList faults;
};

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
         v.addWidget(new QLabel(QStringLiteral("R&&D"), &d));
         v.addWidget(new QLabel(QStringLiteral("Tom & Jerry"), &d));
       },
       {}},
      {"a file's name shown as plain text",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("/home/me/R&D/a&b.txt"), &d);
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
         bar->addAction(QStringLiteral("Help"))->setEnabled(false);
         v.addWidget(bar);
       },
       {}},
      {"Help of a button box nobody asks",
       [](QDialog& d, QVBoxLayout& v) {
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
         BindHelpButton(*box->button(QDialogButtonBox::Help), d);
         v.addWidget(box);
       },
       {}},
  };
  SetProgramHelpSection(QStringLiteral("discforge"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog d;
    auto* v = new QVBoxLayout(&d);
    c.make(d, *v);
    d.show();
    EXPECT_EQ(WindowFaults(d), c.faults);
  }
  SetProgramHelpSection(QString());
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
    BindHelpButton(*help, d);
    EXPECT_EQ(help->isEnabled(), !section.isEmpty());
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
      {"a label made right before its field, greyed",
       [](QDialog& d, QVBoxLayout& v) {
         auto* l = new QLabel(QStringLiteral("Volume label:"), &d);
         l->setEnabled(false);
         v.addWidget(l);
         v.addWidget(new QLineEdit(&d));
       },
       {QStringLiteral("label \"Volume label:\" names a field but has no Alt key")}},
      {"a label before a spin box and before a list",
       [](QDialog& d, QVBoxLayout& v) {
         v.addWidget(new QLabel(QStringLiteral("Copies:"), &d));
         v.addWidget(new QSpinBox(&d));
         v.addWidget(new QLabel(QStringLiteral("Problems:"), &d));
         v.addWidget(new QListWidget(&d));
       },
       {QStringLiteral("label \"Copies:\" names a field but has no Alt key"),
        QStringLiteral("label \"Problems:\" names a field but has no Alt key")}},
      {"a caption over the box made before it, and one beside a slider",
       [](QDialog& d, QVBoxLayout& v) {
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
         v.addWidget(new QLabel(QStringLiteral("Select the recorder from the following list."), &d));
         v.addWidget(new QComboBox(&d));
         v.addWidget(new QLabel(QStringLiteral("Size:"), &d));
         v.addWidget(new QLabel(QStringLiteral("12 KB"), &d));
         v.addWidget(new QLineEdit(&d));
       },
       {}},
      {"an Alt key meant in a drop-down list, a list, a column's title and the title",
       [](QDialog& d, QVBoxLayout& v) {
         d.setWindowTitle(QStringLiteral("&Find"));
         auto* c = new QComboBox(&d);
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
         c->addItems({QStringLiteral("R&D.wav"), QStringLiteral("Salt & pepper"), QStringLiteral("A&&B")});
         v.addWidget(c);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog d;
    auto* v = new QVBoxLayout(&d);
    c.make(d, *v);
    d.show();
    EXPECT_EQ(WindowFaults(d), c.faults);
  }
}
