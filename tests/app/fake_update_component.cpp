// Stands in for the outside update component (which is not part of this system): SmartUpdate
// answers what ORVO_FAKE_UPDATE_ANSWER says and records its arguments. Built once with all four
// entry points and once without InstallVersion.
#include <cstdio>
#include <cstdlib>

extern "C" {

int GetNewVersion() {
    return 0;
}
int DownloadNewVersion() {
    return 0;
}
#ifndef ORVO_FAKE_UPDATE_INCOMPLETE
int InstallVersion() {
    return 0;
}
#endif
int SmartUpdate(const char* product, int reserved) {
    if (const char* record = std::getenv("ORVO_FAKE_UPDATE_RECORD")) {
        if (FILE* file = std::fopen(record, "w")) {
            std::fprintf(file, "%s %d", product, reserved);
            std::fclose(file);
        }
    }
    const char* answer = std::getenv("ORVO_FAKE_UPDATE_ANSWER");
    return answer ? std::atoi(answer) : 0;
}
}
