#pragma once
// Where the host registers the platform services the app library uses; tests register fakes.
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

namespace harmora {

class PluginRegistry {
public:
    template <typename T>
    void registerService(const QString& name, std::shared_ptr<T> service) {
        services_[name] = std::static_pointer_cast<void>(std::move(service));
        if (!order_.contains(name)) order_.append(name);
    }
    template <typename T>
    std::shared_ptr<T> service(const QString& name) const {
        auto it = services_.find(name);
        return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    // Registrar names in registration order.
    const QStringList& names() const { return order_; }

private:
    std::map<QString, std::shared_ptr<void>> services_;
    QStringList order_;
};

}  // namespace harmora
