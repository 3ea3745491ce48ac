// A stand-in for the desktop's notification service on a private test bus: it owns
// org.freedesktop.Notifications and appends "summary<TAB>body" of every Notify call to the file
// named first; the file named second appears once the service is registered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdio>
#include <fstream>

namespace {

// Handles D-Bus messages sent to the object path it is registered on.
class Recorder : public QDBusVirtualObject {
  public:
    explicit Recorder(std::string path) : path_(std::move(path)) {}

    // Offers no introspection data.
    QString introspect(const QString&) const override { return {}; }

    // Messages for other interfaces return false, leaving Qt to handle them.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.Notifications"))
            return false;
        const QList<QVariant> args = message.arguments();
        // In the notification spec, Notify takes eight arguments, with the summary fourth and the
        // body fifth; the file is opened for appending on each call and closed at the end of the
        // block, so every record is written out before the reply.
        if (message.member() == QStringLiteral("Notify") && args.size() == 8) {
            std::ofstream out(path_, std::ios::app);
            out << args[3].toString().toStdString() << '\t' << args[4].toString().toStdString()
                << '\n';
            // The ids handed back start at 1 and rise by one per Notify call.
            connection.send(message.createReply(QVariant::fromValue(++lastId_)));
            return true;
        }
        if (message.member() == QStringLiteral("GetCapabilities")) {
            // The only capability reported is "body".
            connection.send(message.createReply(QStringList{QStringLiteral("body")}));
            return true;
        }
        // Any other member, or Notify with a different argument count, gets no answer here.
        return false;
    }

  private:
    std::string path_;
    unsigned lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Wrong arguments exit with 2; a failed bus connection or registration exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: notification_recorder RECORD READY\n");
        return 2;
    }
    // The session bus is the one named by the process environment, which is how a private test bus
    // is reached.
    QDBusConnection bus = QDBusConnection::sessionBus();
    Recorder recorder(argv[1]);
    // The object is registered before the service name, so by the time the name can be found,
    // calls already reach the recorder.
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification_recorder: cannot register on the session bus\n");
        return 1;
    }
    // The temporary stream is closed at the end of this statement, so the ready file is complete
    // before the event loop starts serving calls.
    std::ofstream(argv[2]) << "ready\n";
    return application.exec();
}
