#pragma once
// The texts of the recorder setup, recorder properties, file-system generation, import session
// and disc properties windows, and their message boxes shown by id (tests answer them through
// ui/core's scripted boxes).
#include <QString>
#include <QStringList>

namespace recording::ui {

QString setupText(unsigned id);
// The message `id` with %1, %2 ... filled, caption string 57344.
int setupBox(unsigned id, unsigned flags, const QStringList& args = {});

}  // namespace recording::ui
