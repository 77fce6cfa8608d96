#pragma once
// The tiny deployment the engine tests download: its metainfo files, announced to
// the local swarm's tracker and web seed, and its payload. Each returns the
// failure's text, empty when the files were written.
#include <QString>
#include <string>

#include "tools/deploy/Deployment.h"

inline QString WriteTinyMetainfo(const QString& dir) {
    std::string strError;
    if (WriteMetainfoFiles(dir.toStdString(), DeployScale::Tiny, "http://127.0.0.1:6969/announce",
                           "http://127.0.0.1:8080/", &strError))
        return {};
    return QString::fromStdString(strError);
}

inline QString WriteTinyPayload(const QString& folder) {
    std::string strError;
    if (WritePayloadFiles(folder.toStdString(), DeployScale::Tiny, &strError)) return {};
    return QString::fromStdString(strError);
}
