#include "ui/core/follow_choice.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace ui {

namespace {

constexpr char kChoiceUpdateName[] = "ui_choice_update";

// The computation, owned by the view it follows.
class ChoiceUpdate : public QObject {
 public:
  ChoiceUpdate(QAbstractItemView& view, std::function<void()> update) : QObject(&view), update_(std::move(update)) {
    setObjectName(QLatin1String(kChoiceUpdateName));
  }
  const std::function<void()>& update() const { return update_; }

 private:
  std::function<void()> update_;
};

// The view's selection model as it is when the owner asks (set the model first). Its signals tell
// every choice; the model's own are left alone, as a view being destroyed empties its model.
void followSelection(QAbstractItemView& view, const std::function<void()>& update, QObject& context) {
  if (QItemSelectionModel* selection = view.selectionModel()) {
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, &context, update);
    QObject::connect(selection, &QItemSelectionModel::currentChanged, &context, update);
  }
}

}  // namespace

void KeepChoiceUpdate(QAbstractItemView& view, std::function<void()> update) {
  delete view.findChild<ChoiceUpdate*>(QLatin1String(kChoiceUpdateName), Qt::FindDirectChildrenOnly);
  new ChoiceUpdate(view, std::move(update));
}

void FollowChoice(QAbstractItemView& view, std::function<void()> update) {
  KeepChoiceUpdate(view, update);
  auto* context = view.findChild<ChoiceUpdate*>(QLatin1String(kChoiceUpdateName), Qt::FindDirectChildrenOnly);
  followSelection(view, update, *context);
}

std::function<void()> KeptChoiceUpdate(const QAbstractItemView& view) {
  const auto* kept = view.findChild<ChoiceUpdate*>(QLatin1String(kChoiceUpdateName), Qt::FindDirectChildrenOnly);
  return kept ? kept->update() : std::function<void()>();
}

}  // namespace ui
