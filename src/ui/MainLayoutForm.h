#pragma once

namespace brimvale {

// A source and at least one destination (primary or backup) are chosen; nothing on disk is examined.
bool hasSourceAndDestination(bool hasSource, bool hasPrimary, bool hasBackup);

enum class SetupSectionForm { firstRun, compact };

struct MainLayoutForm {
    SetupSectionForm setupForm = SetupSectionForm::firstRun;
    bool showsSourceSection = false;
    bool showsQueue = false;
    // Height kept free below the setup area, in points.
    double reservedHeight = 40;

    bool operator==(const MainLayoutForm&) const = default;
};

MainLayoutForm mainLayoutForm(bool hasSource, bool hasPrimary, bool hasBackup, bool hasJobs);

// The setup area is as tall as its content while that fits in the column height less the reserve, and
// never negative.
double setupAreaHeight(double columnHeight, const MainLayoutForm& form, double contentHeight);

} // namespace brimvale
