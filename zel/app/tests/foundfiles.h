// Found-file records for the view tests, owned like the task manager owns them.
#pragma once

#include "recover/filedetail.h"

#include <QByteArray>

#include <memory>
#include <vector>

// Makes FileDetail records for the view tests and owns them in records, so each pointer add
// returns lives as long as this object; index is the record's position (0, 1, …) and quality is
// cut to FileDetail::IntegrityMask.
struct FoundFiles {
    std::vector<std::unique_ptr<FileDetail>> records;

    FileDetail *add(const QByteArray &path, quint64 size = 1, int quality = 10,
                    qint64 time = 1'600'000'000'000) {
        auto file = std::make_unique<FileDetail>();
        file->path = path;
        file->size = size;
        file->flags = quint8(quality & FileDetail::IntegrityMask);
        file->created = file->modified = file->accessed = time;
        file->index = records.size();
        records.push_back(std::move(file));
        return records.back().get();
    }
};
