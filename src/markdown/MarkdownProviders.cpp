/*
 * Supplies page text and pictures from folders, web downloads, icon factories and packed database
 * files. Raster data goes through loadImageData(), which goes by the bytes and not the file name
 * and checks the size in the header before pixels are allocated. Most failures come back as a null
 * image or an empty string, so a caller has one thing to test for. Web pictures are kept at full
 * size in a cache folder and scaled for each request, while SVG is drawn at the wanted width. The
 * packed trees are read from disk through loadOnce() and searched by URL under a lock.
 */
#include "markdown/MarkdownProviders.h"

#include "core/controller/UserInteraction.h"
#include "resources/DictionaryProviders.h"
#include "tools/FileTools.h"
#include "ui/widgets/SharedFontSet.h"

#include <cstring>
#include <png.h>

namespace tovel
{

namespace
{
// A picture larger than this a side is no page image but a hostile or broken file or width (a
// table column may be written any number of pixels wide).
constexpr int maxImageHeight = 16384;

// Decoded pictures hold four bytes a pixel: a file that says it is 16384 x 16384 would ask for a
// gigabyte, however few bytes it really holds.
constexpr juce::int64 maxImagePixels = 32 * 1024 * 1024;

// No picture a page can show is stored in more than twice its raw pixels: a download that grows
// past this is no page image.
constexpr juce::int64 maxDownloadBytes = 8 * maxImagePixels;

// A read waits until its whole chunk has come: small chunks keep a server that trickles just
// above the stall limit within the download's time limit.
constexpr int downloadChunkBytes = 256;

bool isDecodableSize (juce::int64 w, juce::int64 h) noexcept
{
    // The sides are tested before the product, which also keeps it far from overflowing. 8192 x
    // 4096 is exactly the pixel limit and passes; 8192 x 4097 doesn't.
    return w > 0 && h > 0 && w <= maxImageHeight && h <= maxImageHeight && w * h <= maxImagePixels;
}

// Checks the upper limit only. Zero and negative widths pass and are left to the callers, while a
// NaN fails the comparison.
bool isDrawableWidth (float width) noexcept
{
    return width <= (float) maxImageHeight;
}

// PNG data is read through libpng's own guarded reader: the toolkit's PNG loader, built over
// the system libpng, crashes on a truncated or corrupt file, and pictures here come from pages
// and downloads.
juce::Image loadPng (const void* data, size_t size)
{
    png_image png {};
    // libpng refuses the struct unless it is zeroed and carries this version.
    png.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    // Only the header has been read so far, so a refused picture costs no pixel memory. The
    // reader's state has to be freed by hand here, since png_image_finish_read() is not reached.
    if (! isDecodableSize (png.width, png.height))
    {
        png_image_free (&png);
        return {};
    }

    // Set before the buffer is sized: PNG_IMAGE_SIZE depends on the format, and the copy below
    // counts on four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    std::vector<juce::uint8> pixels (PNG_IMAGE_SIZE (png));

    // A row stride of 0 means rows packed without gaps, which the index in the loop relies on.
    if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }

    const int w = (int) png.width, h = (int) png.height;
    // The memory needn't be cleared because the loop writes every pixel.
    juce::Image img (juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData bits (img, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // For a picture 100 wide, the pixel at x = 3, y = 2 is number 203 and starts at byte
            // 812.
            const auto* p = pixels.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
            bits.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
        }
    }

    return img;
}

// The size of the first frame a GIF holds, found as the toolkit's loader walks to it (it sizes
// its picture by that frame's own header, not the screen size).
bool readGifFrameSize (const juce::uint8* d, size_t size, int& w, int& h)
{
    // Six bytes of signature and seven of screen description come before anything else.
    if (size < 13)
        return false;

    size_t pos = 13;

    // The top bit says that a global colour table follows, the low three bits give its size. A
    // value of 7 means 2 << 7 = 256 colours of three bytes, so the walk goes on at 13 + 768 = 781.
    if ((d[10] & 0x80) != 0)
        pos += 3 * (size_t) (2 << (d[10] & 7));

    while (pos < size)
    {
        const auto b = d[pos++];

        // The end mark came before any frame, so there is no size to report.
        if (b == ';')
            return false;

        // An extension is a chain of blocks, each led by its length, and a length of 0 ends it.
        if (b == '!')
        {
            ++pos; // the extension's label

            while (pos < size)
            {
                const auto len = d[pos++];
                if (len == 0)
                    break;
                // This may step past the end of the data; both loops test pos again before they
                // read.
                pos += len;
            }

            continue;
        }

        if (b != ',')
            continue;

        // After the comma come left, top, width and height with two bytes each, and one byte of
        // flags: nine in all.
        if (pos + 9 > size)
            return false;

        // The low byte comes first, so 0x20 0x03 is 0x0320, or 800.
        w = d[pos + 4] | (d[pos + 5] << 8);
        h = d[pos + 6] | (d[pos + 7] << 8);
        return true;
    }

    return false;
}

// The size a JPEG's first frame header gives.
bool readJpegSize (const juce::uint8* d, size_t size, int& w, int& h)
{
    // Skips the two bytes that open each JPEG; loadImageData() has checked them.
    size_t pos = 2;

    while (pos + 4 <= size)
    {
        if (d[pos] != 0xff)
            return false;

        const auto marker = d[pos + 1];

        // A marker may be preceded by any number of 0xff fill bytes, so move on by one and look
        // again.
        if (marker == 0xff)
        {
            ++pos;
            continue;
        }

        // These markers stand alone, with no length after them; reading one would jump to a wrong
        // place.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9))
        {
            pos += 2;
            continue;
        }

        // The frame headers lie in this range, but three of its codes mean other things: Huffman
        // tables, a reserved code and arithmetic coding settings.
        const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (isFrame)
        {
            // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 bytes.
            if (pos + 9 > size)
                return false;

            // Height comes before width here, and the high byte before the low one, the reverse of
            // GIF on both counts.
            h = (d[pos + 5] << 8) | d[pos + 6];
            w = (d[pos + 7] << 8) | d[pos + 8];
            return true;
        }

        // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
        // Even a length of 0 moves on by 2, so the loop ends.
        pos += 2 + (size_t) ((d[pos + 2] << 8) | d[pos + 3]);
    }

    return false;
}

juce::Image loadImageData (const void* data, size_t size)
{
    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    if (data == nullptr || size == 0)
        return {};

    if (size >= sizeof (pngSignature) && std::memcmp (data, pngSignature, sizeof (pngSignature)) == 0)
        return loadPng (data, size);

    // The toolkit's GIF and JPEG loaders make a picture as large as the header says before they
    // read a pixel: a header that lies would ask for gigabytes.
    const auto* d = static_cast<const juce::uint8*> (data);
    int w = 0, h = 0;
    const bool isGif = size >= 6 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0);
    const bool isJpeg = size >= 2 && d[0] == 0xff && d[1] == 0xd8;

    if (isGif && ! readGifFrameSize (d, size, w, h))
        return {};

    if (isJpeg && ! readJpegSize (d, size, w, h))
        return {};

    // Formats other than PNG, GIF and JPEG stop here, since their size hasn't been checked.
    if (! (isGif || isJpeg) || ! isDecodableSize (w, h))
        return {};

    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Image loadImageFile (const juce::File& f)
{
    juce::MemoryBlock bytes;

    if (! loadRegularFile (f, bytes))
        return {};

    return loadImageData (bytes.getData(), bytes.getSize());
}

// Text that isn't XML, or whose root tag isn't svg, gives a null image.
juce::Image renderSvgText (const juce::String& text, float width)
{
    if (auto xml = juce::parseXML (text))
    {
        if (xml->hasTagName ("svg"))
        {
            auto drawable = juce::Drawable::createFromSVG (*xml);
            return MarkdownParser::ImageProvider::renderDrawable (drawable.get(), width);
        }
    }

    return {};
}
} // namespace

//==============================================================================
juce::Image MarkdownParser::ImageProvider::getImage (const MarkdownLink&, float width)
{
    if (width == 0.0f || ! isDrawableWidth (width))
        return {};

    const int w = juce::jmax (1, (int) width);

    // Only the last width is remembered, so asking for two widths in turn draws the box each time.
    if (placeholder.getWidth() == w)
        return placeholder;

    juce::Image img (juce::Image::ARGB, w, 40, true);
    juce::Graphics g (img);
    const juce::Rectangle<int> box (0, 0, w, 40);
    g.setColour (juce::Colour (0xff808080));
    g.fillRect (box);
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (box, 1);
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText ("Empty", box, juce::Justification::centred, false);
    placeholder = img;
    return img;
}

juce::Image MarkdownParser::ImageProvider::resizeToWidth (const juce::Image& image, float width)
{
    if (width == 0.0f || ! image.isValid())
        return {};

    // Pictures are only ever made smaller; a narrower one is returned as it is.
    if ((float) image.getWidth() < width)
        return image;

    const int w = (int) juce::jmax (width, 10.0f);
    // Keeps the proportions: 800 x 400 at width 200 is a ratio of 4 and gives a height of 100.
    // Both sides are kept to at least 10, so very flat pictures come out stretched.
    const int h = (int) juce::jmax ((float) image.getHeight() / ((float) image.getWidth() / width), 10.0f);
    return image.rescaled (w, juce::jmin (h, maxImageHeight));
}

// Unlike resizeToWidth() this also enlarges, since a drawing loses nothing by it. Bounds of 200 x
// 100 at width 300 give 300 x 150.
juce::Image MarkdownParser::ImageProvider::renderDrawable (juce::Drawable* drawable, float width)
{
    if (drawable == nullptr)
        return {};

    const float w = width > 10.0f ? width : 10.0f;
    const auto bounds = drawable->getDrawableBounds();

    if (! isDrawableWidth (w))
        return {};

    // Rules out a division by zero below, and drawings with nothing to show.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return {};

    const float h = w * bounds.getHeight() / bounds.getWidth();

    // Below 1 the height would be cut to 0, and a narrow, tall drawing could ask for an endless
    // picture.
    if (h < 1.0f || h > (float) maxImageHeight)
        return {};

    juce::Image img (juce::Image::ARGB, (int) w, (int) h, true);
    juce::Graphics g (img);
    drawable->drawWithin (g, img.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return img;
}

//==============================================================================
bool MarkdownParser::DefaultLinkResolver::linkWasClicked (const MarkdownLink& url)
{
    if (url.getType() == MarkdownLink::WebContent)
    {
        UserInteraction::getCurrent().openUrl (juce::URL (url.toString (MarkdownLink::UrlFull)));
        return true;
    }

    // An anchor makes the parser jump, yet the answer remains false; true is given only for a web
    // link.
    if (url.getType() == MarkdownLink::SimpleAnchor && parent != nullptr)
        parent->gotoLink (url);

    return false;
}

juce::String MarkdownParser::FileLinkResolver::getContent (const MarkdownLink& url)
{
    // The file has to exist under the link's own root, or the content is empty.
    if (url.fileExists (url.getRoot()))
        return url.toString (MarkdownLink::ContentFull);

    return {};
}

juce::String MarkdownParser::FolderTocCreator::getContent (const MarkdownLink& url)
{
    if (url.getType() != MarkdownLink::Folder)
        return {};

    // A readme that can be read stands for the folder; the list of entries is made only without
    // one.
    const auto readme = url.getMarkdownFile (url.getRoot());

    if (juce::String text; loadRegularFileAsText (readme, text))
        return text;

    const auto d = url.toFile (MarkdownLink::Directory);

    if (! d.isDirectory())
        return {};

    juce::String s = "## Content of " + url.getPrettyName() + "  \n";
    auto entries = d.findChildFiles (juce::File::findFilesAndDirectories, false);
    struct ByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()); }
    } order;
    // The order in which a folder lists its files isn't fixed, so they are sorted to keep the page
    // the same each time.
    entries.sort (order);

    for (auto& e : entries)
    {
        if (e.getFileNameWithoutExtension().toLowerCase() == "readme")
            continue;

        // Links use forward slashes and start at the root, also on Windows: guide\intro.md becomes
        // /guide/intro.md.
        const MarkdownLink link (url.getRoot(), "/" + e.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
        // Two spaces at the end of a line are Markdown's line break, which puts each entry on its
        // own line.
        s << link.toString (MarkdownLink::FormattedLinkMarkdown) << "  \n";
    }

    return s;
}

juce::Image MarkdownParser::FileBasedImageProvider::getImage (const MarkdownLink& url, float width)
{
    url.limitImageWidth (width);

    if (! url.fileExists (root))
        return {};

    const auto f = url.toFile (MarkdownLink::ImageFile, root);

    // SVG is drawn straight at the wanted width; other pictures are decoded first and then scaled
    // down.
    if (url.getType() == MarkdownLink::SVGImage)
    {
        juce::String text;
        return loadRegularFileAsText (f, text) ? renderSvgText (text, width) : juce::Image();
    }

    return resizeToWidth (loadImageFile (f), width);
}

//==============================================================================
MarkdownParser::URLImageProvider::URLImageProvider (const juce::File& dir, MarkdownParser* p) : ImageProvider (p), imageDirectory (dir)
{
    if (! imageDirectory.isDirectory())
        imageDirectory.createDirectory();
}

juce::File MarkdownParser::URLImageProvider::getCacheFile (const MarkdownLink& url) const
{
    const auto address = url.toString (MarkdownLink::UrlFull);
    const auto ext = juce::URL (address).getFileName().fromLastOccurrenceOf (".", false, false).toLowerCase();
    const juce::StringArray imageExtensions { "png", "jpg", "jpeg", "gif", "svg" };
    const auto suffix = imageExtensions.contains (ext) ? "." + ext : juce::String (".img");
    // The name comes from a hash of the full address, so the same address finds the same file in a
    // later session. The suffix is cosmetic: a name ending in .JPG gets .jpg, one without a listed
    // extension gets .img, and decoding goes by the bytes.
    return imageDirectory.getChildFile (juce::String::toHexString (address.hashCode64()) + suffix);
}

juce::Image MarkdownParser::URLImageProvider::getImage (const MarkdownLink& url, float width)
{
    if (url.getType() != MarkdownLink::WebContent)
        return {};

    const auto f = getCacheFile (url);

    // A file that is already there is used without asking the server again.
    if (f.existsAsFile())
        return resizeToWidth (loadImageFile (f), width);

    // Written beside the cache file and renamed only once complete: a failed or slow download
    // must not leave a file that would be served from then on.
    juce::TemporaryFile part (f);
    const auto started = juce::Time::getMillisecondCounter();
    // Goes to zero or below once the time is up. The subtraction is unsigned, so it stays right
    // when the counter wraps around.
    auto timeLeft = [started] { return downloadTimeoutMs - (int) (juce::Time::getMillisecondCounter() - started); };

    {
        // The time-out also bounds a server that accepts and then stays silent.
        int status = 0;
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (downloadTimeoutMs).withStatusCode (&status);
        auto in = juce::URL (url.toString (MarkdownLink::UrlFull)).createInputStream (options);

        // A server's error page would come with a stream too, so the status must say success.
        if (in == nullptr || status < 200 || status >= 300)
            return {};

        juce::FileOutputStream out (part.getFile());

        if (! out.openedOk())
            return {};

        // An unknown length is reported as -1 and passes; the count in the loop covers that case.
        if (in->getTotalLength() > maxDownloadBytes)
            return {};

        char buffer[downloadChunkBytes];
        juce::int64 received = 0;

        while (! in->isExhausted())
        {
            // Tested before each chunk, so the limit holds for the whole download and not just for
            // a single read.
            if (timeLeft() <= 0)
                return {};

            const int n = in->read (buffer, (int) sizeof (buffer));

            if (n < 0)
                return {};

            if (n == 0)
                break;

            received += n;

            // The total is tested before the write, so the file never grows past the limit.
            if (received > maxDownloadBytes || ! out.write (buffer, (size_t) n))
                return {};
        }

        // Writes are buffered, so a full disk may show only after the flush; the status is read
        // after it for that reason.
        out.flush();

        if (out.getStatus().failed())
            return {};
    }

    // The block above has closed the output by now, so the file is complete and can be renamed.
    auto img = loadImageFile (part.getFile());

    // Decoding comes before the rename, so only a picture that could be read enters the cache.
    // After any early return the temporary file is deleted by its own destructor.
    if (! img.isValid() || ! part.overwriteTargetFileWithTemporary())
        return {};

    return resizeToWidth (img, width);
}

//==============================================================================
juce::Image MarkdownParser::GlobalPathProvider::getImage (const MarkdownLink& url, float width)
{
    if (url.getType() != MarkdownLink::Icon)
        return {};

    url.limitImageWidth (width);
    const float w = juce::jmax (width, 10.0f);

    if (! isDrawableWidth (w))
        return {};

    const auto name = url.toString (MarkdownLink::FormattedLinkIcon);
    juce::Path p;

    // The first factory with a shape for the name wins, so the order of the list decides between
    // equal names.
    for (auto* f : factories->list)
    {
        p = f->createPath (name);
        if (! p.isEmpty())
            break;
    }

    if (p.isEmpty())
        return {};

    const int size = (int) w;
    // The icon keeps its proportions and is fitted into a square, whatever its own shape.
    p.scaleToFit (0.0f, 0.0f, w, w, true);
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    g.setColour (parent != nullptr ? parent->getStyleData().textColour : juce::Colour (0xffffffff));
    g.fillPath (p);
    return img;
}

juce::Image loadDocumentationImage (const void* data, size_t size)
{
    // The crawler stores every picture but SVG as PNG; anything else in a cache is hostile, and
    // the toolkit's GIF decoder reads outside its tables on a crafted picture.
    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    if (data == nullptr || size < sizeof (pngSignature) || std::memcmp (data, pngSignature, sizeof (pngSignature)) != 0)
        return {};

    return loadImageData (data, size);
}

//==============================================================================
void SharedDocumentationTree::loadOnce (const juce::File& file)
{
    // Held while the file is read, so a second caller waits and then finds the tree filled. After
    // a failed load the tree stays invalid, and the next call tries again.
    const juce::ScopedLock sl (lock);

    if (tree.isValid() || ! file.existsAsFile())
        return;

    // Expanded into a local tree first, so that a failure leaves the shared one untouched.
    juce::ValueTree loaded;
    PlainCompressor compressor;

    if (compressor.expand (file, loaded).wasOk() && loaded.isValid())
        tree = loaded;
}

namespace
{
// Tests a node before its children and stops at the first match, so the upper of two nodes with
// one URL wins.
juce::ValueTree findByUrl (const juce::ValueTree& node, const juce::String& url)
{
    if (node["URL"].toString() == url)
        return node;

    for (const auto& child : node)
        if (auto found = findByUrl (child, url); found.isValid())
            return found;

    return {};
}
} // namespace

// The result refers to the shared node and isn't a copy, so callers should only read from it.
juce::ValueTree SharedDocumentationTree::find (const juce::String& url) const
{
    const juce::ScopedLock sl (lock);
    return tree.isValid() ? findByUrl (tree, url) : juce::ValueTree();
}

CompressedDatabaseResolver::CompressedDatabaseResolver (const juce::File& r) : root (r)
{
    // Does nothing if the tree has been filled before, even from another folder.
    content->loadOnce (root.getChildFile ("content.dat"));
}

juce::String CompressedDatabaseResolver::getContent (const MarkdownLink& url)
{
    // An unknown URL gives an invalid node, whose properties read as empty, so the result is an
    // empty string.
    return content->find (url.toString (MarkdownLink::UrlWithoutAnchor))["Content"].toString();
}

MarkdownLink CompressedDatabaseResolver::resolveURL (const MarkdownLink& url)
{
    auto copy = url;

    // The link itself can't tell what it points at, so the type stored in the database is put on
    // the copy; an unknown link goes back unchanged.
    if (auto node = content->find (url.toString (MarkdownLink::UrlWithoutAnchor)); node.isValid())
        copy.setType ((int) node["LinkType"]);

    return copy;
}

DatabaseImageProvider::DatabaseImageProvider (const juce::File& r, MarkdownParser* p) : ImageProvider (p), root (r)
{
    images->loadOnce (root.getChildFile ("images.dat"));
}

// found tells a match without a usable picture from no match at all. Both return a null image, but
// only the second lets the search go on to the next node.
juce::Image DatabaseImageProvider::findImage (const juce::ValueTree& node, const MarkdownLink& url, const juce::String& address, float width,
                                              bool& found) const
{
    if (node["URL"].toString() == address)
    {
        const auto* data = node["Data"].getBinaryData();

        if (url.getType() == MarkdownLink::SVGImage)
        {
            if (data != nullptr)
            {
                // Data that isn't XML leaves found false, so the search continues among the
                // children.
                if (auto xml = juce::parseXML (data->toString()))
                {
                    found = true;
                    return xml->hasTagName ("svg") ? renderDrawable (juce::Drawable::createFromSVG (*xml).get(), width) : juce::Image();
                }
            }
            else
            {
                found = true;
                return {};
            }
        }
        else
        {
            found = true;
            // Returned at its stored size; getImage() scales it afterwards.
            return data != nullptr ? loadDocumentationImage (data->getData(), data->getSize()) : juce::Image();
        }
    }

    for (const auto& child : node)
    {
        auto img = findImage (child, url, address, width, found);
        if (found)
            return img;
    }

    return {};
}

juce::Image DatabaseImageProvider::getImage (const MarkdownLink& url, float width)
{
    url.limitImageWidth (width);
    // Held for the whole search, since findImage() reads the shared tree directly and takes no
    // lock itself.
    const juce::ScopedLock sl (images->lock);

    if (! images->tree.isValid())
        return {};

    bool found = false;
    auto img = findImage (images->tree, url, url.toString (MarkdownLink::UrlFull), width, found);
    return resizeToWidth (img, width);
}

} // namespace tovel
