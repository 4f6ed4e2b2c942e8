/*
 * Ties the port numbers COM1 and up to device names and words the texts shown for them. Refresh
 * reads the device list, sorts it and numbers what is new; Candidate works out what a port would
 * mean now, and Choose stores that as the fixed mapping. DeviceFor and Describe prefer the fixed
 * mapping and fall back to a fresh candidate while it has no device. The numbers, once given, are
 * not taken back, so the order of the first Refresh decides them.
 */
#include "port_directory.h"

#include <algorithm>
#include <cerrno>

#include "serial_line.h"

namespace qexconf {

namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Converters in a fixed order so that COM1 names the same device between runs.
int DeviceRank(const std::string& name) {
    if (name.starts_with("ttyUSB")) {
        return 0;
    }
    if (name.starts_with("ttyACM")) {
        return 1;
    }
    if (name.starts_with("ttyS")) {
        return 2;
    }
    return 3;
}

// Reads the digits at the end of the name as a number, so that ttyUSB10 sorts after ttyUSB2. A
// name without such digits, or with nine or more, counts as 0, which also keeps std::stol within
// range.
long DeviceNumber(const std::string& name) {
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
        --start;
    }
    return start < name.size() && name.size() - start < 9 ? std::stol(name.substr(start)) : 0;
}

}  // namespace

std::string PortText(int port, const PortDevice& device) {
    std::string about = device.manufacturer;
    if (!device.description.empty()) {
        about += (about.empty() ? "" : " ") + device.description;
    }
    if (!device.serialNumber.empty()) {
        about += (about.empty() ? "S/N " : ", S/N ") + device.serialNumber;
    }
    std::string text = "COM" + std::to_string(port) + " = " + device.path;
    return about.empty() ? text : text + " (" + about + ")";
}

OpenFailure OpenFailureOfErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailure::AccessDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenFailure::NoDevice;
        default:
            // EBUSY has no case of its own: it ends here together with every error not listed
            // above.
            return OpenFailure::Busy;
    }
}

std::string OpenFailureText(OpenFailure failure, const std::string& device) {
    switch (failure) {
        case OpenFailure::NoDevice:
            return device + ": Gerät nicht vorhanden (Pegelwandler angeschlossen?)";
        case OpenFailure::Busy:
            return device + ": Gerät belegt, ein anderes Programm benutzt es";
        case OpenFailure::AccessDenied:
            return device +
                   ": Zugriff verweigert. Der Benutzer muss zur Gruppe dialout gehören: "
                   "sudo usermod -aG dialout $USER, danach neu anmelden";
        case OpenFailure::Refused:
            return device + ": Verbindung abgelehnt";
        case OpenFailure::Unreachable:
            return device + ": keine Verbindung (Rechner nicht erreichbar)";
    }
    return device;
}

PortDirectory::PortDirectory(DeviceLister lister, Override overrideOf)
    : m_Lister(std::move(lister)), m_Override(std::move(overrideOf)) {
    // The list is read at once, so the lister must be callable already, and both functions must be
    // stored before this call. The override may be left empty.
    Refresh();
}

void PortDirectory::Refresh() {
    m_Present.clear();
    for (PortDevice& device : m_Lister()) {
        // Rank 3 stands for names of no known kind; they are left out and never get a number of
        // their own.
        if (DeviceRank(BaseName(device.path)) < 3) {
            m_Present.push_back(std::move(device));
        }
    }
    std::stable_sort(m_Present.begin(), m_Present.end(),
                     [](const PortDevice& a, const PortDevice& b) {
                         const std::string nameA = BaseName(a.path);
                         const std::string nameB = BaseName(b.path);
                         if (DeviceRank(nameA) != DeviceRank(nameB)) {
                             return DeviceRank(nameA) < DeviceRank(nameB);
                         }
                         return DeviceNumber(nameA) < DeviceNumber(nameB);
                     });
    NumberNewcomers();
}

void PortDirectory::NumberNewcomers() {
    for (const PortDevice& device : m_Present) {
        // The same choice of name must be made on each pass, because the search below compares
        // these strings. With a stable path, a converter that moves from ttyUSB0 to ttyUSB1 is
        // still recognised.
        const std::string name = device.stablePath.empty() ? device.path : device.stablePath;
        const bool numbered = std::any_of(m_Numbered.begin(), m_Numbered.end(),
                                          [&](const auto& entry) { return entry.second == name; });
        if (numbered) {
            continue;
        }
        for (int port = 1; port <= kPortCount; ++port) {
            const bool overridden = m_Override && !m_Override(port).empty();
            // An unplugged converter's entry stays in the map and blocks its number. With COM1
            // overridden and COM2 taken, a newcomer gets COM3. When all numbers are used up the
            // loop ends without an entry, and the device has no port.
            if (!overridden && !m_Numbered.contains(port)) {
                m_Numbered[port] = name;
                break;
            }
        }
    }
}

PortDirectory::Mapping PortDirectory::Candidate(int port) const {
    const std::string name = "COM" + std::to_string(port);
    // An override goes before any numbered device, and its name is not looked up among the present
    // ones.
    if (const std::string overridden = m_Override ? m_Override(port) : std::string();
        !overridden.empty()) {
        return {overridden, name + " = " + overridden + " (QEXCONF_" + name + ")", overridden};
    }
    const auto numbered = m_Numbered.find(port);
    if (numbered == m_Numbered.end()) {
        return {{}, name + " = kein Gerät", {}};
    }
    const std::string& device = numbered->second;
    if (const PortDevice* present = Present(device)) {
        return {device, PortText(port, *present), {}};
    }
    // The device is returned although it is absent, so opening it fails instead of reaching
    // another converter.
    return {device, name + " = " + device + " (nicht angeschlossen)", {}};
}

const PortDevice* PortDirectory::Present(const std::string& device) const {
    const auto it = std::find_if(m_Present.begin(), m_Present.end(), [&](const PortDevice& p) {
        // Both names are compared, since a numbered entry holds the path when the device had no
        // stable one.
        return p.path == device || p.stablePath == device;
    });
    return it == m_Present.end() ? nullptr : &*it;
}

std::string PortDirectory::Choose(int port) {
    Refresh();
    // An empty candidate is stored too; DeviceFor and Describe treat it as not yet fixed.
    m_Fixed[port] = Candidate(port);
    return m_Fixed[port].text;
}

std::string PortDirectory::Describe(int port) const {
    const auto fixed = m_Fixed.find(port);
    if (fixed == m_Fixed.end() || fixed->second.device.empty()) {
        // Nothing is stored here, so asking for a tooltip does not tie the port. The answer rests
        // on the list as last refreshed.
        return Candidate(port).text;
    }
    const Mapping& mapping = fixed->second;
    if (!mapping.overridden.empty()) {
        return mapping.text;
    }
    if (const PortDevice* present = Present(mapping.device)) {
        return PortText(port, *present);  // it may be back under another ttyUSB name
    }
    return "COM" + std::to_string(port) + " = " + mapping.device + " (nicht angeschlossen)";
}

std::string PortDirectory::DeviceFor(int port) {
    const auto fixed = m_Fixed.find(port);
    if (fixed != m_Fixed.end() && !fixed->second.device.empty()) {
        return fixed->second.device;
    }
    // Reached again on each call while the port has no device, and Choose rereads the list each
    // time, so a converter plugged in meanwhile is picked up. Once a device is fixed, the return
    // above skips this.
    Choose(port);
    return m_Fixed[port].device;
}

}  // namespace qexconf
