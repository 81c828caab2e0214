// The profile reader, readProfile: arbitrary texts, and profiles put together from the keys of
// `set` with values of every JSON type. A refusal always says why, at a line the text has; an
// accepted profile holds only keys of `set`, no line break, and reads back the same once written
// out again.

#include "settings/profile.h"

#include "cli/clidialogs.h"
#include "cli/utils.h"
#include "fuzzcheck.h"
#include "link/selecteddevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// One connection is built on the first call and reused for every input. dialogs and selected are
// constructed before link, so they are destroyed after it.
const ModuleConnection& connection()
{
    static CliDialogs dialogs;
    static SelectedDevice selected;
    static const ModuleConnection link(dialogs, selected, LocaleCharset("UTF-8"));
    return link;
}

// Values that pass for the key, so that whole profiles pass now and then; none for a key that
// is not one of `set`.
const QList<QJsonValue>& goodValues(const QString& key)
{
    static const QMap<QString, QList<QJsonValue>> values = {
        {QStringLiteral("baud"), {2400, 9600, 115200, 230400}},
        {QStringLiteral("parity"), {"none", "even", "odd"}},
        {QStringLiteral("flow"), {"none", "hardware"}},
        {QStringLiteral("dhcp"), {true, false}},
        {QStringLiteral("ip"), {"192.168.1.20", "10.0.0.1"}},
        {QStringLiteral("netmask"), {"255.255.255.0"}},
        {QStringLiteral("gateway"), {"192.168.1.1", "0.0.0.0"}},
        {QStringLiteral("ssid"), {"Office Net", "x"}},
        {QStringLiteral("auth"), {"open", "wep", "wpa"}},
        {QStringLiteral("key"), {"passphrase", "0123456789"}},
        {QStringLiteral("password"), {"secret", "", QJsonValue()}},
        {QStringLiteral("lease"), {1, 2, 3, 6, 12, 24}},
        {QStringLiteral("match"), {"", "0d", "7f"}},
        {QStringLiteral("size"), {1, 64, 1420}},
        {QStringLiteral("timer"), {0, 5, 5000}},
        {QStringLiteral("open"), {"", "*OPEN*"}},
        {QStringLiteral("close"), {"", "*CLOS*"}},
        {QStringLiteral("remote"), {"", "*HELLO*"}},
    };
    // Static, so the reference returned for an unknown key stays valid.
    static const QList<QJsonValue> none;
    const auto found = values.constFind(key);
    return found == values.constEnd() ? none : *found;
}

// With the default empty key, goodValues returns the empty list, so cases 5 to 7 fall back to a
// near miss.
QJsonValue someValue(FuzzedDataProvider& input, const QString& key = {})
{
    // Near misses of one key or another.
    static const QJsonValue nearMisses[] = {
        -1,
        1421,
        5001,
        9601,
        25,
        1.5,
        "mark",
        "80",
        "zz",
        "300.1.1.1",
        "on",
        "64",
        QString(33, u'n'),
        "a\nb",
        "a\rb",
        QStringLiteral("caf\u00e9"),
    };
    const QList<QJsonValue>& good = goodValues(key);
    // Cases 5 to 7 pick a passing value, so a known key gets one in three of eight picks.
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return QJsonValue(input.ConsumeIntegral<qint32>());
    case 1:
        return QJsonValue(input.ConsumeFloatingPoint<double>());
    case 2:
        return QString::fromUtf8(input.ConsumeRandomLengthString(40));
    case 3:
        return input.ConsumeBool() ? QJsonValue(QJsonArray{1}) : QJsonValue(QJsonObject{});
    case 4:
        return input.PickValueInArray(nearMisses);
    default:
        if (good.isEmpty())
            return input.PickValueInArray(nearMisses);
        return good[input.ConsumeIntegralInRange<qsizetype>(0, good.size() - 1)];
    }
}

QJsonObject someSettings(FuzzedDataProvider& input)
{
    // "Baud" differs from "baud" only in case, and has no good values. "format" and "adapters" may
    // be overwritten later by someProfile.
    static const QStringList keys =
        settingNames() +
        QStringList{QStringLiteral("Baud"), QStringLiteral("format"), QStringLiteral("adapters")};
    QJsonObject settings;
    // Inserting a key twice overwrites it, so a settings object can hold fewer keys than the
    // count.
    for (int count = input.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        const QString& key = keys[input.ConsumeIntegralInRange<qsizetype>(0, keys.size() - 1)];
        settings.insert(key, someValue(input, key));
    }
    return settings;
}

QString someMac(FuzzedDataProvider& input)
{
    static const char* const macs[] = {"02:4b:4f:00:10:a1", "02-4B-4F-00-10-A1", "2:4b:4f:0:10:a1",
                                       "02:4b:4f:00:10",    "02:4b:4f-00:10:a1", "not a mac"};
    return input.ConsumeBool() ? QString::fromLatin1(input.PickValueInArray(macs))
                               : QString::fromUtf8(input.ConsumeRandomLengthString(20));
}

QByteArray someProfile(FuzzedDataProvider& input)
{
    QJsonObject profile = someSettings(input);
    // Case 0 keeps whatever "format" someSettings left, or none. Case 1 gives a wrong format name
    // and case 2 a number. Cases 3 to 5 give ProfileFormat.
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
        break;
    case 1:
        profile.insert(QStringLiteral("format"), QStringLiteral("kovsl47-profile/2"));
        break;
    case 2:
        profile.insert(QStringLiteral("format"), 1);
        break;
    default:
        profile.insert(QStringLiteral("format"), QLatin1String(ProfileFormat));
        break;
    }
    if (input.ConsumeBool()) {
        QJsonObject adapters;
        for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
            const QString mac = someMac(input);
            // One entry in eight is a non-object value in place of settings.
            adapters.insert(mac, input.ConsumeIntegralInRange(0, 7) == 0 ? someValue(input)
                                                                         : someSettings(input));
        }
        // One time in eight "adapters" is not an object at all. It replaces any "adapters" that
        // someSettings put in.
        profile.insert(QStringLiteral("adapters"),
                       input.ConsumeIntegralInRange(0, 7) == 0 ? someValue(input) : adapters);
    }
    // Either layout, so the same profile yields texts with different line counts.
    return QJsonDocument(profile).toJson(input.ConsumeBool() ? QJsonDocument::Indented
                                                             : QJsonDocument::Compact);
}

// The values as a profile holds them.
QJsonObject written(const SettingChange& values)
{
    QJsonObject settings;
    for (const auto& [key, value] : values)
        settings.insert(descriptorOf(key).name, settingJson(key, value));
    return settings;
}

QByteArray written(const Profile& profile)
{
    QJsonObject root = written(profile.common);
    root.insert(QStringLiteral("format"), QLatin1String(ProfileFormat));
    QJsonObject adapters;
    for (auto own = profile.adapters.cbegin(); own != profile.adapters.cend(); ++own) {
        QString mac = own.key();
        // Keys are twelve hex digits. Inserting from position 10 down to 2 keeps the earlier
        // positions in place: "024b4f0010a1" becomes "02:4b:4f:00:10:a1".
        for (qsizetype colon = 10; colon > 0; colon -= 2)
            mac.insert(colon, u':');
        adapters.insert(mac, written(own.value()));
    }
    // The adapters member is written only when some adapter has settings.
    if (!adapters.isEmpty())
        root.insert(QStringLiteral("adapters"), adapters);
    return QJsonDocument(root).toJson();
}

// Every value is of its setting's type, and none holds a line break.
void checkValues(const SettingChange& values)
{
    for (const auto& [key, value] : values) {
        switch (descriptorOf(key).type) {
        case SettingType::Number:
        case SettingType::Seconds:
        case SettingType::Code:
            FUZZ_CHECK(std::holds_alternative<qint64>(value));
            break;
        case SettingType::Switch:
            FUZZ_CHECK(std::holds_alternative<bool>(value));
            break;
        case SettingType::Choice:
            // Baud is a choice held as a number; every other choice is held as text.
            FUZZ_CHECK(key == SettingKey::Baud ? std::holds_alternative<qint64>(value)
                                               : std::holds_alternative<QString>(value));
            break;
        case SettingType::Address:
        case SettingType::Text:
            FUZZ_CHECK(std::holds_alternative<QString>(value));
            break;
        }
        // Besides its type, a value must also show as a single line.
        const QString shown = settingText(key, value);
        FUZZ_CHECK(!shown.contains(u'\n') && !shown.contains(u'\r'));
    }
}

void checkAccepted(const Profile& profile)
{
    // Accepted adapter keys are stored as twelve lowercase hex digits, without separators.
    static const QRegularExpression normalised(QStringLiteral("^[0-9a-f]{12}$"));
    checkValues(profile.common);
    for (auto own = profile.adapters.cbegin(); own != profile.adapters.cend(); ++own) {
        FUZZ_CHECK(normalised.match(own.key()).hasMatch());
        checkValues(own.value());
    }
    // Writing the profile out and reading it back must give the same common and per-adapter
    // settings.
    const ProfileRead again = readProfile(written(profile), connection());
    FUZZ_CHECK(again.profile.has_value());
    FUZZ_CHECK(again.profile->common == profile.common);
    FUZZ_CHECK(again.profile->adapters == profile.adapters);
}

// A refusal that names a line names one the text has.
void checkRefusal(const QString& error, const QByteArray& json)
{
    FUZZ_CHECK(!error.isEmpty());
    // The pattern is built from the CLI's line message. escape puts a backslash before each "%",
    // so "\%1" becomes a digit capture and "\%2" any text. DotMatchesEverything lets that text
    // span line breaks.
    static const QRegularExpression located(
        u'^' +
            QRegularExpression::escape(Utils::cliText(TextId::CliProfileLine))
                .replace(QStringLiteral("\\%1"), QStringLiteral("([0-9]+)"))
                .replace(QStringLiteral("\\%2"), QStringLiteral(".*")) +
            u'$',
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = located.match(error);
    // Refusals that do not name a line only need to be non-empty.
    if (!match.hasMatch())
        return;
    const long long line = match.captured(1).toLongLong();
    FUZZ_CHECK(line >= 1 && line <= json.count('\n') + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Half the inputs are built profiles; the other half are the raw remaining bytes.
    const QByteArray json = input.ConsumeBool()
                                ? someProfile(input)
                                : QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    const ProfileRead read = readProfile(json, connection());
    // An accepted profile must carry no error. Otherwise the refusal is checked.
    if (read.profile) {
        FUZZ_CHECK(read.error.isEmpty());
        checkAccepted(*read.profile);
    } else {
        checkRefusal(read.error, json);
    }
    return 0;
}
