#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <rapidjson/document.h>

#include <memory>

// Reads and decodes a whole JSON file off the UI thread and resumes on it. Throws
// there when the file cannot be read or is not JSON.
QCoro::Task<std::shared_ptr<rapidjson::Document>> readJsonFileInBackground(QString path);
