// The launcher's support report (module ReportUtil): TReportThread adds the
// launcher's header lines and the configuration file, TReportCreator the
// equipment text and the stored log query id (BaseReportUtil.h has the
// whole behaviour).
//
// Header lines after "LangId: ": "QWLine: " + the update line ("main",
// "beta" or "alpha"), "Email: " + BridgeHooks().LoggedInUserEmail (only with
// flag rfEmail and a non-empty address), "ChannelId: 20". The configuration
// file is GlobalConfig's settings file (none without GlobalConfig).
//
// TReportCreator.PrepareReport builds, the first time, the equipment text
// "cpu_vendor_id: ", "cpu_microarch: ", "processor: ", "cpu_features: "
// joined by LF; the last log query id is [Main] LastSendLogsQuery
// (0 without GlobalConfig). Main thread, as the base.
#pragma once

#include "bridges/BaseReportUtil.h"

class TReportThread : public TBaseReportThread
{
    QS_CLASS(TReportThread, TBaseReportThread)

    TReportThread(TBaseReportCreator* creator, uint32_t flags, const TReportLines& extraLines,
                  const TGameId& gameId, const RawByteString& equipment);

protected:
    void BuildReportHeader() override;
};

class TReportCreator : public TBaseReportCreator
{
    QS_CLASS(TReportCreator, TBaseReportCreator)

    using TBaseReportCreator::TBaseReportCreator;

    bool PrepareReport() override;
    int64_t GetLastLogQueryId() override;
    void SetLastLogQueryId(int64_t id) override;

    // The equipment text of this machine.
    static RawByteString BuildEquipmentText();

private:
    bool equipmentBuilt_ = false;
};
