#pragma once

namespace tovel
{

class FloatingTile;

// Least form until the tile containers are built: what a tile and its panels ask of the
// container that holds the tile.
/** A panel that owns further tiles (rows, columns or tabs). [message thread] */
class FloatingTileContainer
{
public:
    virtual ~FloatingTileContainer() = default;

    /** How the container places its tiles: 1 side by side, 2 stacked from top to bottom, 3 as
        tabs, 4 otherwise. */
    virtual int getChildArrangement() const { return 4; }

    /** A dynamic container lets the user close and add tiles. */
    virtual bool isDynamic() const { return true; }

    virtual int getNumComponents() const = 0;
    virtual FloatingTile* getComponent (int index) const = 0;

    /** Tells every panel of the container that its tiles changed. */
    virtual void notifyChildrenChanged() {}

    /** Lays the tiles out again. */
    virtual void refreshLayout() {}

    /** Removes and deletes the tile. */
    virtual void removeTile (FloatingTile* tile) = 0;
};

} // namespace tovel
