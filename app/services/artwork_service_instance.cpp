// The process-wide artwork service, on the player's channel end.
#include "services/artwork_service.h"

#include "platform/app_directories.h"
#include "services/player_channel.h"

#include <QCoreApplication>

namespace harmora::app {

ArtworkService* ArtworkService::i() {
    // Never destroyed; its waiting index saves are written when the application object goes away.
    static ArtworkService* instance = [] {
        auto* service = new ArtworkService(playerChannel(), supportDirectory());
        qAddPostRoutine(+[] { ArtworkService::i()->flush(); });
        return service;
    }();
    return instance;
}

}  // namespace harmora::app
