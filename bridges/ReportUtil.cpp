/*
 * Fills in the launcher's part of a support report by overriding steps of the base thread and
 * creator. The thread extends the base header, while the creator caches the hardware text and
 * keeps the log query id in the configuration. GlobalConfig may be null, and each use has a
 * fallback.
 */
#include "bridges/ReportUtil.h"

#include "base/formats/IniFiles.h"
#include "base/system/CpuInfo.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "bridges/BaseStatUtil.h"
#include "bridges/BridgeHooks.h"
#include "services/Config.h"

TReportThread::TReportThread(TBaseReportCreator* creator, uint32_t flags, const TReportLines& extraLines,
                             const TGameId& gameId, const RawByteString& equipment)
    : TBaseReportThread(creator, flags, extraLines, gameId, equipment)
{
    // Without a configuration or its ini file, ExtraFileName keeps the value the base gave it.
    if (GlobalConfig && GlobalConfig->IniFile())
        ExtraFileName = GlobalConfig->IniFile()->GetFileName();
}

void TReportThread::BuildReportHeader()
{
    TBaseReportThread::BuildReportHeader();
    // The line indexes the name table directly, so a new update line needs a name there.
    const TKespLine line = GlobalConfig ? GlobalConfig->KespLine() : klMain;
    MutableLines().Add(u"QWLine: " + KespLineReportNames[line]);
    if (Flags() & rfEmail) {
        const UnicodeString email = LoggedInUserEmailHook();
        if (!email.empty())
            MutableLines().Add(u"Email: " + email);
    }
    MutableLines().Add(u"ChannelId: " + IntToStr(kStatChannelId));
}

RawByteString TReportCreator::BuildEquipmentText()
{
    return "cpu_vendor_id: " + GetCPUVendorId() +
           "\ncpu_microarch: " + StrToUtf8(GetCPUMicroarchitectureName()) +
           "\nprocessor: " + GetCPUBrandString() + "\ncpu_features: " + StrToUtf8(GetCPUFeatureNames());
}

bool TReportCreator::PrepareReport()
{
    // The flag limits the hardware queries to the first report; later calls reuse the text.
    if (!equipmentBuilt_) {
        equipmentText_ = BuildEquipmentText();
        equipmentBuilt_ = true;
    }
    return true;
}

int64_t TReportCreator::GetLastLogQueryId()
{
    return GlobalConfig ? GlobalConfig->Main()->GetLastSendLogsQuery() : 0;
}

void TReportCreator::SetLastLogQueryId(int64_t id)
{
    // Without a configuration the id is dropped.
    if (GlobalConfig)
        GlobalConfig->Main()->SetLastSendLogsQuery(id);
}
