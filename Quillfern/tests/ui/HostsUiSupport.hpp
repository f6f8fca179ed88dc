#pragma once

// Shared by the hosts widget tests: a loaded model on a temporary root, with the helper on and
// an in-process applier that writes the temporary hosts file, and screenshots.

#include <QCoreApplication>
#include <QDir>
#include <QSemaphore>
#include <QWidget>

#include "ModelTestSupport.hpp"
#include "quillfern/DirectApplier.hpp"

namespace quillfern::testing {

inline void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(QUILLFERN_SCREENSHOT_DIR));
    QCoreApplication::processEvents();  // pending layouts, as the event loop would run them
    widget.grab().save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/%1.png").arg(name));
}

struct HostsFixture : ModelFixture {
    explicit HostsFixture(const std::string& hosts) {
        writeHosts(hosts);
        serviceManagement->currentStatus = 1;  // the helper is on
        model->load();
    }

    // Writes go to the temporary hosts file, with the writer's own backups beside it.
    void writeForReal() {
        model->setApplier(
            std::make_shared<DirectApplier>(HostsWriter(paths.hostsFile, root / "daemon", runner)));
    }

    // The file's own entries in order.
    std::vector<HostEntry> entries() const { return model->doc().entries(); }
    Uuid idOf(std::size_t index) const { return entries().at(index).id; }
};

// An applier whose flush waits until the test opens the gate, so a run can be seen under way.
class GatedApplier final : public HostsApplier {
public:
    void write(const std::string&) override {}
    void flush() override { gate.acquire(); }
    void open() { gate.release(); }

private:
    QSemaphore gate;
};

inline const std::string basicHosts =
    "127.0.0.1\tlocalhost\n"
    "10.0.0.1\talpha.test\n"
    "# 10.0.0.2\tbeta.test\n"
    "10.0.0.3\tgamma.test # staging box\n";

}  // namespace quillfern::testing
