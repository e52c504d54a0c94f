/*
 * Converts between the variants QtDBus hands over and WireValue, and sends calls that wait for
 * their reply. The list functions pass their items one at a time through FromDBus and ToDBus.
 * Reading does not report errors: what has no automation type becomes a value of type '?', and
 * ToDBus sends that as an empty list, which reads back as the empty value.
 */
#include "platform/automation/dbus_values.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>

#include <climits>
#include <limits>

namespace platform::automation {

WireValue FromDBus(const QVariant& v) {
  // Narrows to 32 bits without wrapping: 2147483647 passes, 2147483648 becomes '?'.
  auto whole = [](qint64 x) {
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
      return WireValue::Of('?');
    return WireValue::Int32(std::int32_t(x));
  };
  switch (v.metaType().id()) {
    case QMetaType::Short: return WireValue::Int16(v.value<short>());
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::UChar: return WireValue::Int32(v.toInt());
    case QMetaType::UInt:
    // An unsigned 32-bit value is widened first, so the range check sees its true size: 7 gives
    // Int32 7, 3000000000 gives '?'.
    case QMetaType::LongLong: return whole(v.toLongLong());
    case QMetaType::ULongLong:
      // Compared while still unsigned: cast first, 18446744073709551615 would turn into -1 and
      // pass the range check.
      return v.toULongLong() > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? WireValue::Of('?')
                                                                                       : whole(qint64(v.toULongLong()));
    case QMetaType::Bool: return WireValue::Boolean(v.toBool());
    case QMetaType::Double: return WireValue::Double(v.toDouble());
    case QMetaType::QString: return WireValue::String(v.toString().toStdString());
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return WireValue::Bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    default: break;
  }
  if (v.canConvert<QDBusObjectPath>() && v.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return WireValue::Path(v.value<QDBusObjectPath>().path().toStdString());
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument a = v.value<QDBusArgument>();
    const QString sig = a.currentSignature();
    if (sig == QLatin1String("ay")) {
      QByteArray b;
      a >> b;
      return WireValue::Bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    // An empty array of variants is the empty value.
    if (sig == QLatin1String("av")) {
      // Being at the end right after beginArray means no items. An array with items falls through
      // to '?'.
      a.beginArray();
      const bool empty = a.atEnd();
      a.endArray();
      if (empty) return WireValue::Empty();
    }
  }
  if (v.metaType() == QMetaType::fromType<QVariantList>() && v.toList().isEmpty()) return WireValue::Empty();
  return WireValue::Of('?');
}

QVariant ToDBus(const WireValue& w) {
  switch (w.type) {
    // The C++ type inside the QVariant decides the D-Bus type sent, hence the explicit casts.
    case 'n': return QVariant::fromValue(short(w.integer));
    case 'i': return QVariant::fromValue(int(w.integer));
    case 'b': return QVariant::fromValue(w.integer != 0);
    case 'd': return QVariant::fromValue(w.real);
    case 's': return QVariant::fromValue(QString::fromStdString(w.text));
    case 'o': return QVariant::fromValue(QDBusObjectPath(QString::fromStdString(w.text)));
    case 'y':
      return QVariant::fromValue(QByteArray(reinterpret_cast<const char*>(w.bytes.data()), qsizetype(w.bytes.size())));
    default: return QVariant::fromValue(QVariantList());
  }
}

std::vector<WireValue> ListFromDBus(const QVariant& av) {
  std::vector<WireValue> out;
  if (av.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument a = av.value<QDBusArgument>();
    // The caller chose the type: reading another container's items as variants is undefined in
    // libdbus (it crashes). Such a list is one value no automation type takes.
    if (a.currentSignature() != QLatin1String("av")) return {WireValue::Of('?')};
    a.beginArray();
    while (!a.atEnd()) {
      QDBusVariant item;
      a >> item;
      out.push_back(FromDBus(item.variant()));
    }
    a.endArray();
  } else {
    // Items may come wrapped in a QDBusVariant or plain, and both read the same. A variant that
    // does not convert to a list, such as an int, yields no values.
    for (const QVariant& item : av.toList())
      out.push_back(FromDBus(
          item.metaType() == QMetaType::fromType<QDBusVariant>() ? item.value<QDBusVariant>().variant() : item));
  }
  return out;
}

QVariantList ListToDBus(const std::vector<WireValue>& values) {
  QVariantList out;
  for (const WireValue& w : values) out << ToDBus(w);
  return out;
}

QDBusMessage CallAndWait(const QDBusMessage& call, int timeoutMs) {
  // QtDBus takes a negative time-out as its default limit, while INT_MAX stands for no limit.
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, timeoutMs < 0 ? INT_MAX : timeoutMs);
  if (!pending.isFinished()) {
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Checked again because a quit sent before exec is lost. Other events run inside this loop, so
    // a caller's objects may be changed or called again before the reply is returned.
    if (!pending.isFinished()) loop.exec();
  }
  return pending.reply();
}

}  // namespace platform::automation
