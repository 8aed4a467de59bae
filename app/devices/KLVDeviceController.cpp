/*
 * Keeps one shared catalogue of output devices and a separate record of which owner holds each
 * device in each mode. The catalogue (cArray_) is a list of QVariantMaps, each holding a device
 * name, a raw ssBaseOutput pointer, the device's modes and, when built by a search, its current
 * owner. outputDevices() fills the catalogue on first use from ssOutputFinder. addDevice and
 * removeDevice edit it afterwards, and removing a screen output hands its window to
 * windowReleaser_. The in-use record (devicesInUse_) holds device name, mode and owner triples
 * under inUseLock_; setOwner grants or refuses a claim and notifies devicesInUseChanged_ when it
 * changes.
 */
#include "app/devices/KLVDeviceController.h"

#include "engine/output/ssDVIOutput.h"
#include "engine/output/ssOutputFinder.h"

#include "platform/foundation/Log.h"

namespace {
void logInfo(const QString& text)
{
    platform::log("com.quenmark.kalvanto", "devices", platform::LogLevel::Info, text);
}

// A map without a devicePointer entry yields a null void*, so callers get nullptr rather than a
// dangling pointer.
ssBaseOutput* outputOf(const QVariantMap& device)
{
    return static_cast<ssBaseOutput*>(device.value(QStringLiteral("devicePointer")).value<void*>());
}
} // namespace

KLVDeviceController& KLVDeviceController::sharedController()
{
    static KLVDeviceController instance;
    return instance;
}

KLVDeviceController::KLVDeviceController() = default;
KLVDeviceController::~KLVDeviceController() = default;

QString KLVDeviceController::inUseMessage(const QString& owner)
{
    return QStringLiteral("Device already in use by: %1").arg(owner);
}

// With withOwner, modes 0 and 1 are checked in that order and the first owner found wins. A device
// held in both modes therefore reports only its mode-0 owner. ownerForDeviceName takes inUseLock_,
// so this must not run while that lock is held.
QVariantMap KLVDeviceController::dictionaryFor(ssBaseOutput* output, bool withOwner)
{
    QVariantMap device;
    const QString name = QString::fromUtf8(output->Name_);
    device.insert(QStringLiteral("deviceName"), name);
    device.insert(QStringLiteral("devicePointer"), QVariant::fromValue(static_cast<void*>(output)));
    if (withOwner) {
        for (int mode = 0; mode < 2; ++mode) {
            const QString owner = ownerForDeviceName(name, mode);
            if (!owner.isNull()) {
                device.insert(QStringLiteral("assigned"), true);
                device.insert(QStringLiteral("ownerName"), owner);
                device.insert(QStringLiteral("deviceMode"), mode);
                break;
            }
        }
    }
    QVariantList modes;
    for (int32_t j = 0; j < output->GetModeCount(); ++j) {
        QVariantMap mode;
        mode.insert(QStringLiteral("modeIndex"), int(j));
        mode.insert(QStringLiteral("modeName"), QString::fromUtf8(output->GetMode(j)->name));
        modes.append(mode);
    }
    device.insert(QStringLiteral("modes"), modes);
    return device;
}

// Clearing first releases the windows of the old entries before the finder searches again.
void KLVDeviceController::rebuildOutputDevices()
{
    if (!OutputFinder_)
        OutputFinder_ = std::make_unique<ssOutputFinder>();
    clearCArray();
    const int32_t n = OutputFinder_->FindOutputs();
    // Set even when nothing is found, so an empty result stays cached and outputDevices() does not
    // search again until clearCArray() resets the flag.
    haveCArray_ = true;
    if (n <= 0)
        return;
    logInfo(QStringLiteral("numDevices: %1").arg(n));
    cArray_.reserve(n);
    for (int32_t i = 0; i < n; ++i)
        cArray_.append(dictionaryFor(OutputFinder_->GetOutput(i), true));
}

QVariantList KLVDeviceController::outputDevices()
{
    if (!haveCArray_)
        rebuildOutputDevices();
    return cArray_;
}

// Marking the catalogue as built matters when it was still empty. Otherwise the next
// outputDevices() would rebuild it and drop this entry. Entries added here carry no owner fields.
void KLVDeviceController::addDevice(ssBaseOutput* output)
{
    if (!output)
        return;
    haveCArray_ = true;
    cArray_.append(dictionaryFor(output, false));
}

// Matches against the output's own Name_, not the stored deviceName key. Entries with a null
// pointer are skipped, and only the first match is removed.
void KLVDeviceController::removeDevice(const QString& deviceName)
{
    for (qsizetype i = 0; i < cArray_.size(); ++i) {
        const QVariantMap device = cArray_.at(i).toMap();
        ssBaseOutput* output = outputOf(device);
        if (output && QString::fromUtf8(output->Name_) == deviceName) {
            releaseOutput(device);
            cArray_.removeAt(i);
            return;
        }
    }
}

// Only screen outputs own a window. The pointer is cleared even when no releaser is set, so a
// window is never handed over twice.
void KLVDeviceController::releaseOutput(const QVariantMap& device)
{
    ssBaseOutput* output = outputOf(device);
    if (!output || output->Kind_ != ssBaseOutput::kKindScreen)
        return;
    auto* screen = static_cast<ssDVIOutput*>(output);
    if (screen->Window_) {
        if (windowReleaser_)
            windowReleaser_(screen->Window_);
        screen->Window_ = nullptr;
    }
}

void KLVDeviceController::clearCArray()
{
    for (const QVariant& device : std::as_const(cArray_))
        releaseOutput(device.toMap());
    cArray_.clear();
    haveCArray_ = false;
}

void KLVDeviceController::removeAllDevices()
{
    // The in-use record is emptied first, which notifies listeners, and only then are windows
    // released and the catalogue dropped.
    setDevicesInUse({});
    clearCArray();
}

bool KLVDeviceController::setOwner(const QString& owner, const QString& deviceName, int mode)
{
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(inUseLock_);
        granted = setOwnerLocked(owner, deviceName, mode);
    }
    // The notification is sent after the lock is released, so a listener that reads devicesInUse()
    // does not block on inUseLock_.
    if (granted)
        devicesInUseChanged_.notify();
    return granted;
}

// The caller must hold inUseLock_.
bool KLVDeviceController::setOwnerLocked(const QString& owner, const QString& deviceName, int mode)
{
    const auto modeOf = [](const QVariantMap& e) { return e.value(QStringLiteral("deviceMode")).toInt(); };
    const auto ownerOf = [](const QVariantMap& e) { return e.value(QStringLiteral("ownerName")).toString(); };
    const auto nameOf = [](const QVariantMap& e) { return e.value(QStringLiteral("deviceName")).toString(); };
    // A null deviceName is a release request, not a claim, and it always succeeds.
    if (deviceName.isNull()) {
        // Every entry of this owner in that mode (-1: any mode) goes.
        QVariantList kept;
        for (const QVariant& v : std::as_const(devicesInUse_)) {
            const QVariantMap e = v.toMap();
            if (!(ownerOf(e) == owner && (mode == -1 || modeOf(e) == mode)))
                kept.append(e);
        }
        devicesInUse_ = kept;
        return true;
    }
    // A claim is refused only when another owner already holds the same name in the same mode.
    // Re-claiming your own entry passes this check.
    for (const QVariant& v : std::as_const(devicesInUse_)) {
        const QVariantMap e = v.toMap();
        if (nameOf(e) == deviceName && modeOf(e) == mode && ownerOf(e) != owner)
            return false;
    }
    // A channel holds one device per mode, and a device it moves to another mode moves with it.
    QVariantList kept;
    for (const QVariant& v : std::as_const(devicesInUse_)) {
        const QVariantMap e = v.toMap();
        // Example: owner A holds "X" in mode 0 and "Y" in mode 1. Calling setOwner(A, "Y", 0)
        // drops X/0 (same mode) and Y/1 (same name), then adds Y/0.
        if (!(ownerOf(e) == owner && (modeOf(e) == mode || nameOf(e) == deviceName)))
            kept.append(e);
    }
    QVariantMap entry;
    entry.insert(QStringLiteral("deviceName"), deviceName);
    entry.insert(QStringLiteral("ownerName"), owner);
    entry.insert(QStringLiteral("deviceMode"), mode);
    kept.append(entry);
    devicesInUse_ = kept;
    return true;
}

QString KLVDeviceController::ownerForDeviceName(const QString& deviceName, int mode)
{
    // Searches a copy taken under the lock, so logging and the comparison run unlocked. It returns
    // a null QString when nothing matches, and dictionaryFor tests for that with isNull().
    const QVariantList entries = devicesInUse();
    for (const QVariant& v : entries) {
        const QVariantMap e = v.toMap();
        if (e.value(QStringLiteral("deviceName")).toString() == deviceName &&
            e.value(QStringLiteral("deviceMode")).toInt() == mode) {
            const QString owner = e.value(QStringLiteral("ownerName")).toString();
            logInfo(QStringLiteral("%1 in channel: %2").arg(deviceName, owner));
            return owner;
        }
    }
    return QString();
}

// Unlike removeDevice, this matches the stored deviceName key. It reads cArray_ without any lock.
ssBaseOutput* KLVDeviceController::getDeviceByName(const QString& deviceName)
{
    for (const QVariant& v : std::as_const(cArray_)) {
        const QVariantMap device = v.toMap();
        if (device.value(QStringLiteral("deviceName")).toString() == deviceName)
            return outputOf(device);
    }
    return nullptr;
}

QVariantList KLVDeviceController::devicesInUse() const
{
    std::lock_guard<std::mutex> lock(inUseLock_);
    return devicesInUse_;
}

// Replaces the whole record and notifies even when the new list equals the old one.
void KLVDeviceController::setDevicesInUse(const QVariantList& entries)
{
    {
        std::lock_guard<std::mutex> lock(inUseLock_);
        devicesInUse_ = entries;
    }
    devicesInUseChanged_.notify();
}
