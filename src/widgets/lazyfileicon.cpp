// Built into the program as a static plugin: the plugin macros must know it before any Qt header.
#define QT_STATICPLUGIN
#include "lazyfileicon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtPlugin>

namespace {

// Keeps the files it is given and reads them into a plain pixmap icon the first time anything
// about the icon is asked, then answers through that icon.
class LazyFileIconEngine : public QIconEngine
{
public:
    LazyFileIconEngine() = default;
    LazyFileIconEngine(const LazyFileIconEngine&) = default;

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const File file{fileName, size, mode, state};
        if (m_loaded)
            read(file);
        else
            m_files.append(file);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        load();
        m_icon.addPixmap(pixmap, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        load();
        m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        load();
        return m_icon.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        load();
        return m_icon.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        load();
        return m_icon.availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("LazyFileIconEngine"); }
    QIconEngine* clone() const override { return new LazyFileIconEngine(*this); }

    void virtual_hook(int id, void* data) override
    {
        switch (id) {
        case AvailableSizesHook: {
            auto& arg = *static_cast<AvailableSizesArgument*>(data);
            arg.sizes = availableSizes(arg.mode, arg.state);
            break;
        }
        case IsNullHook:
            // A file that cannot be read makes a null icon, as Qt's own engine does.
            load();
            *static_cast<bool*>(data) = m_icon.isNull();
            break;
        case ScaledPixmapHook: {
            // The pixmap icon scales by the application's device pixel ratio itself.
            auto& arg = *static_cast<ScaledPixmapArgument*>(data);
            load();
            const qreal scale = arg.scale > 0 ? arg.scale : 1.0;
            arg.pixmap = m_icon.pixmap(arg.size / scale, arg.mode, arg.state);
            break;
        }
        default:
            QIconEngine::virtual_hook(id, data);
        }
    }

private:
    struct File {
        QString name;
        QSize size;
        QIcon::Mode mode;
        QIcon::State state;
    };

    void load() const
    {
        if (m_loaded)
            return;
        m_loaded = true;
        for (const File& file : qAsConst(m_files))
            read(file);
        m_files.clear();
    }

    // What Qt's pixmap engine keeps of a file: the picture in it (of the size asked for, when one
    // was) under the mode and state given. Never through QIcon::addFile, which would come back here.
    void read(const File& file) const
    {
        QImageReader reader(file.name);
        QImage image;
        while (reader.read(&image)) {
            if (!file.size.isValid() || image.size() == file.size || !reader.canRead()) {
                m_icon.addPixmap(QPixmap::fromImage(image), file.mode, file.state);
                return;
            }
        }
    }

    mutable QList<File> m_files;
    mutable QIcon m_icon;
    mutable bool m_loaded = false;
};

class LazyFileIconPlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "lazyfileicon.json")

public:
    QIconEngine* create(const QString& /*fileName: QIcon adds it next*/) override { return new LazyFileIconEngine; }
};

} // namespace

#include "lazyfileicon.moc"

void installLazyFileIcons()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    qRegisterStaticPluginFunction(qt_static_plugin_LazyFileIconPlugin());
}
