/*
 * Gives a frame its object name and its place in the parent's layout, where the name set by the
 * last constructor to run stands.
 */
#include "ui/common/frame_base.h"

#include <QLayout>
#include <QVBoxLayout>
#include <cstdint>

TFrameBase::TFrameBase(QWidget* parent)
    : QWidget(parent)
{
    nameFrame("TFrameBase");
    if (parent) {
        QLayout* layout = parent->layout();
        if (!layout) {
            layout = new QVBoxLayout(parent);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        layout->addWidget(this);
    }
}

void TFrameBase::nameFrame(const char* className)
{
    // Keeps the low 32 bits, so the format prints exactly eight hex digits.
    const auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this) & 0xffffffffu);
    setObjectName(QString::asprintf("%s_%8.8x", className, id));
}
