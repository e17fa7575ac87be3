#include "providers/library_json_file.h"

#include "models/json.h"
#include "utilities/async.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

QCoro::Task<std::shared_ptr<rapidjson::Document>> readJsonFileInBackground(QString path)
{
    struct Decoded {
        std::shared_ptr<rapidjson::Document> document;
        QString error;
    };
    auto reading = QtConcurrent::run([path] {
        Decoded result;
        try {
            result.document = std::make_shared<rapidjson::Document>(json::readFile(path));
        } catch (...) {
            result.error = halvera::describeException(std::current_exception());
        }
        return result;
    });
    // The future is awaited from a variable: a temporary in the co_await expression
    // is destroyed twice by this compiler.
    const Decoded decoded = co_await reading;
    if (!decoded.document)
        throw std::runtime_error(decoded.error.toStdString());
    co_return decoded.document;
}
