#pragma once
// What a user finds wrong in a window at a glance, checked as it is shown: a label with an Alt key
// ("&Name:") that names no field, so Alt+N goes nowhere and the "&" shows as it stands; a label
// that names a field without an Alt key, two controls of a page on one letter, and an Alt key's
// '&' drawn where nothing takes it (a dialog's title, a list's rows); a Help button that is greyed
// or acts on nothing; a control greyed (or enabled) otherwise than the computation its list keeps
// (follow_choice.h) says for the row chosen now; two pages of a sheet showing one picture where
// each has its own; a row reading "\" (a layout's root as the layout keeps it) where a name
// belongs; a dialog's frame or place other than a dialog's. A label set to plain text shows data
// (a file's name, a message), whose '&' is its own, and is left out. The dialog runner's hook
// reports them for every window a shipped program shows; in-process tests call it on the windows
// they make. UI thread.
#include <QStringList>

class QWidget;

namespace ui {

// One line per fault, in the window's own words ("label \"&Named:\" has an Alt key but names no
// field"); empty when there are none. Only what the window shows is looked at (its own children,
// not the windows over it), with every page of its sheets and stacks as the user reaches them; given
// a part of a window (a sheet's page), that part alone.
QStringList WindowFaults(const QWidget& part);

}  // namespace ui
