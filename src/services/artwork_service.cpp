#include "services/artwork_service.h"

ArtworkService *ArtworkService::i()
{
    static ArtworkService *service = new ArtworkService();
    return service;
}

QCoro::Task<void> ArtworkService::init()
{
    co_return;
}
