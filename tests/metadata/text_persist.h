#pragma once
// A test source that saves a fixed text into whatever stream it is given.

#include "platform/Streams.h"

#include <string>
#include <utility>

namespace qm::test {

class TTextPersist : public IStreamPersist {
public:
    explicit TTextPersist(std::string text) : FText(std::move(text)) {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& stream) override { stream.WriteBuffer(FText.data(), FText.size()); }

private:
    std::string FText;
};

} // namespace qm::test
