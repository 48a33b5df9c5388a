#include "settingskeys.h"

namespace brindle::core::keys {

QString captionKey(int position)
{
    return QStringLiteral("Cap") + QString::number(position - 1);
}

QString textKey(int position)
{
    return QStringLiteral("Text") + QString::number(position - 1);
}

QString lineBreaksKey(int position)
{
    return QString::fromLatin1(LineBreaks.key) + QString::number(position - 1);
}

} // namespace brindle::core::keys
