#pragma once

#include "ui/widgets/MarkdownTextView.h"

namespace tovel
{

/** The documentation layer's view behind MarkdownTextView: the markdown renderer, the controller's
    documentation holder as its database and the image function as its image provider
    ("PoolPreviewImageProvider", priority 2). [message thread] */
struct MarkdownTextViewRenderer
{
    /** Makes MarkdownTextView::create() give the renderer's view. Idempotent. */
    static void install();

    /** A renderer's view (what create() gives once installed). */
    static std::unique_ptr<MarkdownTextView> create();
};

} // namespace tovel
