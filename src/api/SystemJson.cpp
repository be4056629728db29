#include <memory>
#include <mutex>
#include <shared_mutex>

#include <json/value.h>

#include "api/Session.h"
#include "api/System.h"

namespace Stream
{
Json::Value CSystem::ToJson() const
{
    Json::Value Root(Json::objectValue);
    Options.Get().ToJson(Root);
    Json::Value& Sessions = Root["Sessions"] = Json::Value(Json::arrayValue);
    std::shared_lock<std::shared_mutex> Lock(m_SessionsMutex);
    for (const auto& Entry : m_Sessions)
        Sessions.append(Entry.second->ToJson());
    return Root;
}

CSystem::SetUp CSystem::ReadSetUp(const Json::Value& Root)
{
    SetUp Read;
    Read.Options.FromJson(Root);
    const Json::Value& Sessions = Root["Sessions"];
    for (Json::ArrayIndex Index = 0; Index < Sessions.size(); ++Index)
    {
        auto Session = std::make_unique<CSession>(0);
        Session->FromJson(Sessions[Index], *this);
        const int Id = Session->GetId();
        Read.Sessions.try_emplace(Id, std::move(Session));
    }
    return Read;
}

void CSystem::FromJson(const Json::Value& Root)
{
    SetUp Read = ReadSetUp(Root);
    // Only the saved options: NTP timestamps and resync are not in the file and keep their values.
    Options.Change([&](SessionOptions& Global) { Global.TakeSaved(Read.Options); });
    // A session whose id is present already is destroyed with its devices; the present one stays.
    for (auto& Entry : Read.Sessions)
        AddSession(std::move(Entry.second));
}
}  // namespace Stream
